#!/bin/bash
# dos_sources.sh BUILD_DIR SOURCE_DIR -- every show source compiles for the
# real PC: as the DOS program's build compiles it (16-bit, freestanding),
# seeing only the interface in pc/ and the real PC's inline parts, so that a
# show source reaching into the virtual PC or the host fails here.
set -u
source_dir=$2
flags=(-std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic
       -fno-asynchronous-unwind-tables -fno-stack-protector -Os -c)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Without g++-multilib no standard header compiles under -m16.
echo '#include <cstdint>' > "$work/probe.cpp"
if ! g++ "${flags[@]}" "$work/probe.cpp" -o "$work/probe.o" 2>/dev/null; then
    echo "SKIP: g++ -m16 cannot compile a standard header (g++-multilib missing)"
    exit 77
fi

# The show's folders and the interface, without the virtual PC.
tree=$work/tree
mkdir -p "$tree/pc"
for dir in show display effects picture; do cp -r "$source_dir/$dir" "$tree/$dir"; done
cp "$source_dir"/pc/*.h "$tree/pc/"
cp -r "$source_dir/pc/real/inline" "$tree/inline"

# Headers of the host's library that need a heap or an operating system: a
# show source that includes one does not build for DOS (the real PC has
# neither exceptions nor a C++ library behind them).
for header in string vector map set deque list functional memory iostream sstream fstream filesystem \
              stdexcept thread mutex chrono cstdio; do
    printf '#error "<%s>: the show uses fixed-size storage and the interface in pc/ only"\n' "$header" \
        > "$tree/$header"
done

pending=()

failed=0
count=0
for source in "$tree"/{show,display,effects,picture}/*.cpp; do
    name=${source#"$tree"/}
    [[ " ${pending[*]} " == *" $name "* ]] && continue
    count=$((count + 1))
    if ! g++ "${flags[@]}" -Wall -Wextra -I "$tree" "$source" -o "$work/out.o" 2>"$work/errors"; then
        echo "FAIL: $name does not compile for the real PC:"
        head -20 "$work/errors"
        failed=1
    fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no show source found"; exit 1; }
exit $failed
