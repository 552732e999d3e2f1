#!/usr/bin/env bash
# The release check of the container image archive: one index, an image
# per target with an OCI platform in its row, for that platform, holding the released archive's
# chipid byte for byte, run as nobody; podman loads it and runs the native
# image on the sample list mounted read-only, with the archive's report;
# skopeo pushes it whole to a registry on 127.0.0.1 and pulls it back
# with the same digests. Each tool in a root of its own.
part=image
root_needed="podman runs chipid as nobody in the image, which takes user ids beyond the caller's own"
check_needs=(podman podman runc runc skopeo skopeo docker-registry docker-registry)
source "$(dirname "$0")/common.sh"
archive=$out/chipid-$version-oci.tar
layout=$work/layout
mkdir "$layout"
tar -xf "$archive" -C "$layout"

# Each image of the index: its platform, the digest of its manifest and of
# its one layer, and its user and entry point, tab-separated.
images=$(python3 - "$layout" <<'PYTHON'
import json, sys
layout = sys.argv[1]
def blob(digest):
    with open(f"{layout}/blobs/{digest.replace(':', '/')}") as f:
        return json.load(f)
top = json.load(open(f"{layout}/index.json"))["manifests"]
assert len(top) == 1, "index.json names more than one index"
for entry in blob(top[0]["digest"])["manifests"]:
    platform = entry["platform"]
    manifest = blob(entry["digest"])
    config = blob(manifest["config"]["digest"])["config"]
    layers = manifest["layers"]
    assert len(layers) == 1, f"{entry['digest']} has {len(layers)} layers"
    print("\t".join([platform["architecture"] + ("/" + platform["variant"] if "variant" in platform else ""),
                     entry["digest"], layers[0]["digest"], layers[0]["mediaType"], config.get("User", ""),
                     " ".join(config.get("Entrypoint", []))] +
                    [config.get("Labels", {}).get("org.opencontainers.image." + label, "")
                     for label in ("version", "revision", "licenses")]))
PYTHON
) || fail "$(basename "$archive") is not one OCI index of images"
archive_name() { local archive; archive=$(target_field "$1" ARCHIVE); echo "chipid-$version-${archive%.tar.gz}"; }
expected=()
for target in "${targets[@]}"; do
    platform=$(target_field "$target" OCI_PLATFORM)
    [[ -n $platform ]] || continue
    expected+=("$target")
    line=$(awk -F'\t' -v p="$platform" '$1 == p' <<<"$images")
    [[ -n $line ]] || fail "the index has no $platform image for $target"
    IFS=$'\t' read -r _ _ layer media user entrypoint labelled_version revision licence <<<"$line"
    [[ $user == 65534:65534 && $entrypoint == /usr/bin/chipid ]] ||
        fail "$platform: runs $entrypoint as $user, not /usr/bin/chipid as nobody"
    [[ $labelled_version == "$version" && $revision == "$(git -C "$source" rev-parse HEAD)" && $licence == MIT ]] ||
        fail "$platform: labelled version '$labelled_version', revision '$revision', licence '$licence'"
    unpack=(tar -x)
    [[ $media != *gzip ]] || unpack=(tar -xz)
    mkdir "$work/$target"
    "${unpack[@]}" -f "$layout/blobs/${layer/://}" -C "$work/$target" || fail "$platform: its layer does not unpack"
    tar -xzf "$out/$(archive_name "$target").tar.gz" -C "$work/$target" "$(archive_name "$target")/bin/chipid"
    cmp -s "$work/$target/usr/bin/chipid" "$work/$target/$(archive_name "$target")/bin/chipid" ||
        fail "$platform: its chipid is not $(archive_name "$target")'s"
done
[[ $(wc -l <<<"$images") == "${#expected[@]}" ]] || fail "the index holds other images: $images"
echo "release: $(basename "$archive"): one index of ${#expected[@]} images, each its archive's chipid, run as nobody," \
    "labelled with the version, commit and licence"

# podman, in a root of its own, with runc; the limits given, since a
# container here may not raise its own.
podman=(podman --root "$work/podman/storage" --runroot "$work/podman/run" --storage-driver vfs --runtime runc
    --cgroup-manager cgroupfs --events-backend none)
# as_written 'TOOL COMMAND ARG...' [OPTION...]: the line as doc/install.md
# writes it, run by ${TOOL[@]} (its roots here), OPTIONs after COMMAND, and
# REGISTRY the one here.
as_written() {
    local line tool command
    line=$(readme_command "$1")
    line=${line//REGISTRY/${registry_address:-REGISTRY}}
    shift
    tool=${line%% *}
    line=${line#* }
    command=${line%% *}
    local -n run=$tool
    eval "${run[*]@Q} $command ${*@Q} ${line#* }"
}
(cd "$out" && as_written "podman load -i chipid-VERSION-oci.tar") >"$work/podman.log" 2>&1 ||
    { cat "$work/podman.log" >&2; fail "podman load fails"; }
grep -qx "Loaded image: localhost/chipid:$version" "$work/podman.log" ||
    fail "podman load names: $(cat "$work/podman.log")"
mkdir "$work/list"
cp "$source/examples/examples.txt" "$work/list/"
chmod -R a+rX "$work/list"
for native in "${targets[@]}"; do
    ! target_is_native "$native" || break
done
tar -xzf "$out/$(archive_name "$native").tar.gz" -C "$work"
(cd "$work/list" && "$work/$(archive_name "$native")/bin/chipid" >"$work/expected.out" 2>"$work/expected.err") || true
status=0
# No network, and the limits given, since a container here may not raise
# its own.
limits=(--network none --ulimit nofile=1024:1024 --ulimit nproc=1024:1024)
(cd "$work/list" && as_written 'podman run --rm -v "$PWD:/list:ro" chipid:VERSION' "${limits[@]}" \
    >"$work/podman.out" 2>"$work/podman.err") || status=$?
((status == 0)) && cmp -s "$work/podman.out" "$work/expected.out" && cmp -s "$work/podman.err" "$work/expected.err" ||
    fail "podman run (status $status) writes: $(cat "$work/podman.out" "$work/podman.err" | head -c 400)"
echo "release: podman loads it and runs chipid on a list mounted read-only, with the archive's report"

# In a folder that only its owner may enter, chipid, run as nobody, cannot
# open the list, and says so as the archive's chipid does where there is
# none; doc/install.md's line that runs it as the folder's owner reads it.
mkdir -m 700 "$work/private" "$work/empty"
cp "$source/examples/examples.txt" "$work/private/"
(cd "$work/empty" && "$work/$(archive_name "$native")/bin/chipid" >"$work/none.out" 2>"$work/none.err") || true
status=0
(cd "$work/private" && as_written 'podman run --rm -v "$PWD:/list:ro" chipid:VERSION' "${limits[@]}" \
    >"$work/podman.out" 2>"$work/podman.err") || status=$?
((status == 1)) && cmp -s "$work/podman.out" "$work/none.out" && cmp -s "$work/podman.err" "$work/none.err" ||
    fail "podman run in a folder of mode 700 (status $status) writes: $(cat "$work/podman.out" "$work/podman.err" | head -c 400)"
status=0
(cd "$work/private" && as_written 'podman run --rm --user "$(id -u):$(id -g)" -v "$PWD:/list:ro" chipid:VERSION' \
    "${limits[@]}" >"$work/podman.out" 2>"$work/podman.err") || status=$?
((status == 0)) && cmp -s "$work/podman.out" "$work/expected.out" && cmp -s "$work/podman.err" "$work/expected.err" ||
    fail "podman run as the folder's owner (status $status) writes: $(cat "$work/podman.out" "$work/podman.err" | head -c 400)"
echo "release: in a folder of mode 700, chipid as nobody cannot open the list, and as its owner reads it"

# A registry on 127.0.0.1, on a free port, stopped at the end.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%s\n' "version: 0.1" "storage:" "  filesystem:" "    rootdirectory: $work/registry" "http:" \
    "  addr: 127.0.0.1:$port" >"$work/registry.yml"
docker-registry serve "$work/registry.yml" >"$work/registry.log" 2>&1 &
registry=$!
stop_at_exit='kill "$registry" 2>/dev/null || true'
for _ in $(seq 100); do
    grep -q "listening on 127.0.0.1:$port" "$work/registry.log" && break
    sleep 0.1
done
index=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["manifests"][0]["digest"])' "$layout/index.json")
skopeo=(skopeo --policy "$work/policy.json")
echo '{"default": [{"type": "insecureAcceptAnything"}]}' >"$work/policy.json"
registry_address=127.0.0.1:$port
(cd "$out" && as_written \
    "skopeo copy --all --preserve-digests oci-archive:chipid-VERSION-oci.tar docker://REGISTRY/chipid:VERSION" \
    --quiet --dest-tls-verify=false) >"$work/skopeo.log" 2>&1 &&
    "${skopeo[@]}" copy --quiet --all --preserve-digests --src-tls-verify=false \
        "docker://127.0.0.1:$port/chipid@$index" "oci:$work/pulled:chipid:$version" >>"$work/skopeo.log" 2>&1 ||
    { cat "$work/skopeo.log" "$work/registry.log" >&2; fail "skopeo cannot push the index and pull it back"; }
pulled=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["manifests"][0]["digest"])' \
    "$work/pulled/index.json")
[[ $pulled == "$index" ]] || fail "pushed as $index, pulled back as $pulled"
shown=$(cd "$out" && as_written "skopeo inspect --raw oci-archive:chipid-VERSION-oci.tar | sha256sum" 2>&1)
[[ sha256:${shown%% *} == "$index" ]] || fail "doc/install.md's digest line gives $shown, not $index"
diff -r "$layout/blobs" "$work/pulled/blobs" >&2 || fail "the pulled blobs are not the released ones"
echo "release: skopeo pushes the index to a registry and pulls it back by its digest, $index"

# The signed release's image, as doc/install.md has a pipeline take it:
# under a policy that takes from the registry only what the release's key
# signed for the name BASE_URL's host/chipid, with the signatures read
# from the release's sigstore/. podman pulls it, and refuses an image
# unsigned and one signed by another key.
host=$(sed -n 's|^URIs: [a-z]*://\([^/]*\)/.*|\1|p' "$signed/apt/chipid.sources")
repository=$registry_address/chipid
[[ -d $signed/sigstore ]] || fail "the signed release has no sigstore/ of the image's signatures"
cp -r "$signed/sigstore" "$work/sigstore"
mkdir -p "$work/home/.config/containers/registries.d"
printf '%s\n' "docker:" "  $repository:" "    lookaside: file://$work/sigstore" \
    >"$work/home/.config/containers/registries.d/chipid.yaml"
printf '%s\n' '{"default": [{"type": "reject"}], "transports": {"docker": {"'"$repository"'": [{"type": "signedBy",' \
    '"keyType": "GPGKeys", "keyPath": "'"$signed/apt/chipid-archive-keyring.gpg"'", "signedIdentity":' \
    '{"type": "remapIdentity", "prefix": "'"$repository"'", "signedPrefix": "'"$host/chipid"'"}}]}}}' \
    >"$work/signed-policy.json"
pull() {
    HOME=$work/home "${podman[@]}" pull --tls-verify=false --signature-policy "$work/signed-policy.json" \
        "$repository:$1" >"$work/pull.log" 2>&1
}
pull "$version" || { cat "$work/pull.log" >&2; fail "podman does not pull the signed image under the policy"; }
# Another manifest of the native image (Docker's format): a digest that
# nobody signed, then one that a stranger signed.
"${skopeo[@]}" copy --quiet --format v2s2 --dest-tls-verify=false "oci-archive:$archive" \
    "docker://$repository:unsigned" >"$work/skopeo.log" 2>&1 &&
    "${skopeo[@]}" copy --quiet --format v2s2 --dest-tls-verify=false "oci-archive:$archive" \
        "docker://$repository:stranger" >>"$work/skopeo.log" 2>&1 &&
    "${skopeo[@]}" inspect --raw --tls-verify=false "docker://$repository:stranger" >"$work/stranger.manifest" ||
    { cat "$work/skopeo.log" >&2; fail "skopeo cannot push the other images"; }
refused() {
    pull "$1" && fail "podman pulls $2 under the policy"
    grep -q "$3" "$work/pull.log" || { cat "$work/pull.log" >&2; fail "podman refuses $2 for another reason"; }
}
refused unsigned "an unsigned image" "no signature exists"
stranger_home=$work/stranger
mkdir -m 700 "$stranger_home"
GNUPGHOME=$stranger_home gpg --batch --quiet --passphrase '' --quick-gen-key "a stranger <stranger@example.org>" \
    ed25519 sign never 2>/dev/null
digest=sha256:$(sha256sum <"$work/stranger.manifest" | cut -d' ' -f1)
mkdir -p "$work/sigstore/chipid@${digest/:/=}"
GNUPGHOME=$stranger_home skopeo standalone-sign "$work/stranger.manifest" "$host/chipid:stranger" \
    "stranger@example.org" --output "$work/sigstore/chipid@${digest/:/=}/signature-1" >/dev/null 2>&1 ||
    fail "skopeo cannot sign as the stranger"
refused stranger "an image signed by another key" "Invalid GPG signature"
echo "release: signed: podman pulls the image under a policy that requires the release's key, and refuses" \
    "an unsigned image and one signed by another key"
