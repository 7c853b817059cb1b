#!/usr/bin/env bash
# Fetches and unpacks the benchmark corpora into a cache outside the
# repository (default /var/cache/quorvel-bench, or $QUORVEL_BENCH_CACHE).
# Each corpus is prepared once; a finished corpus has a .ready marker.
# Usage: prepare.sh [CORPUS...]  (all six when none is named)
set -euo pipefail
wanted=" ${*:-linux go python ts java php} "
want() { [[ "$wanted" == *" $1 "* ]]; }
cache=${QUORVEL_BENCH_CACHE:-/var/cache/quorvel-bench}
mkdir -p "$cache/dl" "$cache/corpora"
cd "$cache/dl"

export DEBIAN_FRONTEND=noninteractive
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v unzip >/dev/null || need+=(unzip)
[ -x /usr/bin/time ] || need+=(time)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

corpora=$cache/corpora

# Linux kernel: the Debian source package ships one tarball.
if want linux && [ ! -e "$corpora/linux/.ready" ]; then
  ls linux-source-6.1_*.deb >/dev/null 2>&1 || apt-get download linux-source-6.1
  rm -rf x-linux "$corpora/linux" && mkdir x-linux
  dpkg-deb -x linux-source-6.1_*.deb x-linux
  tarball=$(ls x-linux/usr/src/linux-source-6.1*.tar.*)
  mkdir -p "$corpora/linux"
  tar -xf "$tarball" -C "$corpora/linux" --strip-components=1
  rm -rf x-linux
  touch "$corpora/linux/.ready"
fi

# Go standard library (and its tools) as Debian ships them.
if want go && [ ! -e "$corpora/go/.ready" ]; then
  ls golang-1.19-src_*.deb >/dev/null 2>&1 || apt-get download golang-1.19-src
  rm -rf x-go "$corpora/go" && mkdir x-go
  dpkg-deb -x golang-1.19-src_*.deb x-go
  mv x-go/usr/share/go-1.19/src "$corpora/go"
  rm -rf x-go
  touch "$corpora/go/.ready"
fi

# Python standard library as installed: copied so the scan's own output
# files do not land in the system tree.
if want python && [ ! -e "$corpora/python/.ready" ]; then
  rm -rf "$corpora/python"
  cp -r /usr/lib/python3.11 "$corpora/python"
  find "$corpora/python" -name __pycache__ -type d -prune -exec rm -rf {} +
  touch "$corpora/python/.ready"
fi

# TypeScript/JavaScript: a few source-heavy npm packages side by side.
if want ts && [ ! -e "$corpora/ts/.ready" ]; then
  rm -rf "$corpora/ts" x-ts && mkdir -p "$corpora/ts" x-ts
  (cd x-ts && npm pack --silent rxjs lodash-es date-fns zod three >/dev/null)
  for t in x-ts/*.tgz; do
    name=$(basename "$t" .tgz)
    mkdir -p "$corpora/ts/$name"
    tar -xzf "$t" -C "$corpora/ts/$name" --strip-components=1
  done
  rm -rf x-ts
  touch "$corpora/ts/.ready"
fi
# Java: the class library's sources as Debian ships them (one zip in
# openjdk-17-source), unpacked without installing the package.
if want java && [ ! -e "$corpora/java/.ready" ]; then
  ls openjdk-17-source_*.deb >/dev/null 2>&1 || apt-get download openjdk-17-source
  rm -rf x-java "$corpora/java" && mkdir x-java
  dpkg-deb -x openjdk-17-source_*.deb x-java
  mkdir -p "$corpora/java"
  unzip -q x-java/usr/lib/jvm/openjdk-17/lib/src.zip -d "$corpora/java"
  rm -rf x-java
  touch "$corpora/java/.ready"
fi

# PHP: a few library packages, each one's /usr/share/php in a folder named
# after the package, unpacked without installing them.
php_packages=(php-doctrine-dbal php-guzzlehttp-psr7 php-league-commonmark php-monolog
  php-symfony-console php-symfony-http-kernel php-twig)
if want php && [ ! -e "$corpora/php/.ready" ]; then
  rm -rf x-php "$corpora/php" && mkdir -p "$corpora/php"
  for p in "${php_packages[@]}"; do
    ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p"
    mkdir x-php
    dpkg-deb -x "${p}"_*.deb x-php
    mv x-php/usr/share/php "$corpora/php/$p"
    rm -rf x-php
  done
  touch "$corpora/php/.ready"
fi
echo "corpora ready in $corpora"
