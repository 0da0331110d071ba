# Sourced by run.sh: the file and its bill of materials built a second time, in another build folder
# and into another folder, from the same commit and the same dependency cache, must be the same bytes.
#   reproducible  the two files and the two bills of materials are byte-identical
# Needs $repo, $build_dir, $out, $file and pass/fail from run.sh.

reproducible_case() {
  local second_build second_dist
  second_build="$(basename "$build_dir")-second"
  second_dist="$out/second-dist"
  rm -rf "${repo:?}/$second_build" "$second_dist"
  if ! LUMETRAVOX_DIST_DIR="$second_dist" "$repo/tools/package/package.sh" "$second_build" \
    >"$out/reproducible-build.log" 2>&1; then
    fail reproducible "the second build failed (see $out/reproducible-build.log)"
    return
  fi
  local differing=()
  cmp -s "$file" "$second_dist/lumetravox_setup" || differing+=(lumetravox_setup)
  cmp -s "$file.spdx.json" "$second_dist/lumetravox_setup.spdx.json" || differing+=(lumetravox_setup.spdx.json)
  if [ ${#differing[@]} -eq 0 ]; then
    pass reproducible
    rm -rf "${repo:?}/$second_build"
  else
    fail reproducible "a second build gives other bytes: ${differing[*]} (the second is in $second_dist, its build folder $repo/$second_build)"
  fi
}
