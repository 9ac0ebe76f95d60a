# The target architectures and what each one is called and run with. The
# scripts source this file; CMake reads it too (cmake/targets.cmake), so a
# fact is one line `name[arch]=value`, the value in double quotes when it has
# spaces (a list), and nothing in it is expanded.
# shellcheck shell=bash disable=SC2034,SC2100  # used by the sourcing script; values, not arithmetic
declare -gA deb_arch multiarch cross_root qemu processor vst3_folders render_path count_cpu vfp_only_cpu label
targets=(x86_64 aarch64 armhf)  # the presets, the dist/<arch>/ folders

# Debian's name: packages, foreign architectures, the release roots.
deb_arch[x86_64]=amd64
deb_arch[aarch64]=arm64
deb_arch[armhf]=armhf

# Debian's multiarch triplet: /usr/lib/<triplet>, the cross compilers' prefix.
multiarch[x86_64]=x86_64-linux-gnu
multiarch[aarch64]=aarch64-linux-gnu
multiarch[armhf]=arm-linux-gnueabihf

# Where Debian's cross toolchain keeps the target's own runtime (qemu-user's
# -L); the x86-64 build is the build machine's own and has none.
cross_root[aarch64]=/usr/aarch64-linux-gnu
cross_root[armhf]=/usr/arm-linux-gnueabihf

# The qemu-user program of the target, and CMake's name of its processor.
qemu[x86_64]=qemu-x86_64
qemu[aarch64]=qemu-aarch64
qemu[armhf]=qemu-arm
processor[x86_64]=x86_64
processor[aarch64]=aarch64
processor[armhf]=arm

# The folders of a VST3 bundle's Contents/ a host of the target looks in. A
# 32-bit ARM host names it after `uname -m`: armv7l on a 32-bit kernel,
# armv8l on a 64-bit kernel under linux32; the same library goes into both.
vst3_folders[x86_64]=x86_64-linux
vst3_folders[aarch64]=aarch64-linux
vst3_folders[armhf]="armv7l-linux armv8l-linux"

# The audio path the effect picks under qemu's default processor.
render_path[x86_64]=sse2
render_path[aarch64]=neon
render_path[armhf]=neon

# The processor the instruction counts model (scripts/count.sh): qemu64 is
# SSE2, the x86-64 build's baseline; a Cortex-A15 is an ARMv7 with NEON.
count_cpu[x86_64]=qemu64
count_cpu[aarch64]=cortex-a72
count_cpu[armhf]=cortex-a15
# A processor without NEON (Cortex-R5F: VFPv3-D16): runs the same binaries
# the way a board without NEON does.
vfp_only_cpu[armhf]=cortex-r5f

# The name a reader sees.
label[x86_64]=x86-64
label[aarch64]=AArch64
label[armhf]=armhf

# emulator ARCH [CPU]: the command that runs ARCH's programs on this machine,
# empty for its own unless a CPU is asked for.
emulator() {
  local arch=$1 cpu=${2:-}
  [[ -z ${cross_root[$arch]:-} && -z $cpu ]] && return 0
  echo "${qemu[$arch]}${cpu:+ -cpu $cpu}${cross_root[$arch]:+ -L ${cross_root[$arch]}}"
}
