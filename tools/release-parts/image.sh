# The container image: chipid-VERSION-oci.tar, an OCI archive of one
# multi-architecture index, chipid:VERSION, holding an image per Linux
# target, for its row's OCI_PLATFORM, from scratch: its static archive's
# files under /usr (the binary, the sample list, the manual, the licence),
# chipid as the entry point, run as nobody in /list, where a user mounts
# the folder of their list.
# Built with buildah in a storage of the release's own, every time
# SOURCE_DATE_EPOCH's and no builder label or history, so that the same
# archives give the same digests; the layout packed as the archives are.

# What prose and code call this part once it is taken off the release (an
# extended regular expression, case-insensitive), beyond what
# tests/release_parts_test.sh finds from this file: its files' names, the
# rows' fields it reads, the files of the tree that it alone uses.
image_words() { echo '\boci\b|container image|buildah|skopeo|podman'; }

image_files() { echo "chipid-$version-oci.tar static"; }

image_needs() {
    needs buildah buildah mountpoint util-linux
    # buildah's vfs storage applies each layer in a chroot of its own,
    # which remounts /: in a chroot whose root is no mount point it fails.
    mountpoint -q / || fail "/ is no mount point, which buildah needs: in a chroot, bind-mount its root onto itself"
}

image_make() {
    local target platform name folder container label revision annotations=() builds=()
    # Its state, and what it keeps for a user who is not root, under $work.
    local buildah=(env "TMPDIR=$work/containers/tmp" "XDG_RUNTIME_DIR=$work/containers/xdg" buildah
        --root "$work/containers/storage" --runroot "$work/containers/run" --storage-driver vfs)
    mkdir -p -m 700 "$work/containers/tmp" "$work/containers/xdg"
    revision=$(git -C "$source" rev-parse HEAD) || fail "git names no commit of $source"
    for label in "title=chipid" "version=$version" "revision=$revision" \
        "source=$(sed -n 's/^Homepage: //p' "$source/debian/control")" "licenses=$(sed -n 's/^License: *//p' "$source/rpm/chipid.spec")" \
        "created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%FT%TZ)"; do
        annotations+=(--label "org.opencontainers.image.$label" --annotation "org.opencontainers.image.$label")
    done
    "${buildah[@]}" manifest create chipid-index >"$work/image.log" 2>&1 ||
        { cat "$work/image.log" >&2; fail "buildah cannot make an index"; }
    for target in "${targets[@]}"; do
        platform=$(target_field "$target" OCI_PLATFORM)
        [[ -n $platform ]] || continue
        name=$(archive_name "$target")
        builds+=("$(target_build "$target")")
        folder=$work/image-$target
        mkdir -p "$folder"
        tar -xzf "$out/$name.tar.gz" -C "$folder"
        normalise_modes "$folder"
        {
            container=$("${buildah[@]}" from scratch) &&
                "${buildah[@]}" copy --chown 0:0 "$container" "$folder/$name" /usr &&
                "${buildah[@]}" config --os linux --arch "${platform%/*}" \
                    $([[ $platform != */* ]] || echo --variant "${platform#*/}") \
                    --entrypoint '["/usr/bin/chipid"]' --cmd '' --user 65534:65534 --workingdir /list \
                    "${annotations[@]}" "$container" &&
                "${buildah[@]}" commit --identity-label=false --omit-history --timestamp "$SOURCE_DATE_EPOCH" \
                    --format oci --rm "$container" "chipid-$target" &&
                "${buildah[@]}" manifest add chipid-index "chipid-$target"
        } >>"$work/image.log" 2>&1 || { cat "$work/image.log" >&2; fail "buildah cannot build the $target image"; }
    done
    "${buildah[@]}" manifest push --all --format oci chipid-index "oci:$work/image-layout:chipid:$version" \
        >>"$work/image.log" 2>&1 || { cat "$work/image.log" >&2; fail "buildah cannot write the image archive"; }
    # The storage's files, made in a user namespace when not run by root,
    # are removed by buildah.
    "${buildah[@]}" rmi --all --force >>"$work/image.log" 2>&1 || { cat "$work/image.log" >&2; fail "buildah rmi fails"; }
    find "$work/image-layout" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    tar -C "$work/image-layout" --sort=name --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
        --format=gnu \
        -cf "$out/chipid-$version-oci.tar" . || fail "cannot pack the image archive"
    made "chipid-$version-oci.tar" container "${builds[@]}"
}
