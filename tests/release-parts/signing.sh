# A signed copy of a release, signed as a release maker signs one
# (tools/sign-release.sh) but with throwaway keys: sourced by
# tests/release_test.sh, and by common.sh for a part checked alone.
#   signed_copy OUT SIGNED KEYS
# copies the release OUT to SIGNED and signs it there, with keys made in
# the new folder KEYS: a gpg key in the keyring GNUPGHOME, a code-signing
# certificate, and a time-stamping authority on 127.0.0.1
# (tests/release-parts/tsa.py), stopped once it has answered. It sets and
# exports GNUPGHOME, signing_key, authenticode_cert, authenticode_key and
# tsa_cert, the certificate that verifies the timestamps; on a failure it
# calls the caller's fail.
signed_copy() {
    local out=$1 signed=$2 keys=$3 tsa i source_tree
    source_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    mkdir -p "$keys"
    export GNUPGHOME=$keys/gnupg
    mkdir -m 700 "$GNUPGHOME"
    gpg --batch --quiet --passphrase '' --quick-gen-key "chipid release test <release-test@example.org>" \
        ed25519 sign never 2>/dev/null
    signing_key=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null |
        awk -F: '$1 == "fpr" && key == "" { key = $10 } END { print key }')
    [[ -n $signing_key ]] || fail "gpg made no key"
    authenticode_cert=$keys/authenticode.pem
    authenticode_key=$keys/authenticode.key
    openssl req -x509 -newkey rsa:3072 -nodes -keyout "$authenticode_key" -out "$authenticode_cert" -days 2 \
        -subj "/CN=chipid release test" -addext extendedKeyUsage=codeSigning >"$keys/openssl.log" 2>&1 ||
        { cat "$keys/openssl.log" >&2; fail "openssl made no code-signing certificate"; }
    mkdir "$keys/tsa"
    python3 "$source_tree/tests/release-parts/tsa.py" "$keys/tsa" >"$keys/tsa/address" 2>"$keys/tsa/log" &
    tsa=$!
    for ((i = 0; i < 100; i++)); do
        [[ ! -s $keys/tsa/address ]] || break
        kill -0 "$tsa" 2>/dev/null || fail "the time-stamping authority does not start: $(cat "$keys/tsa/log")"
        sleep 0.1
    done
    [[ -s $keys/tsa/address ]] || { kill "$tsa"; fail "the time-stamping authority gives no address"; }
    tsa_cert=$keys/tsa/tsa.pem
    cp -r "$out" "$signed"
    bash "$source_tree/tools/sign-release.sh" --authenticode "$authenticode_cert" "$authenticode_key" \
        --timestamp "$(head -n 1 "$keys/tsa/address")" "$signing_key" "$signed" >"$keys/sign.log" 2>&1 ||
        { kill "$tsa"; cat "$keys/sign.log" >&2; fail "tools/sign-release.sh fails"; }
    kill "$tsa"
    wait "$tsa" 2>/dev/null || true
    export signing_key authenticode_cert authenticode_key tsa_cert
}
