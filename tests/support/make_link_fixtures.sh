#!/bin/sh
# Client trees with symbolic links, read-only fixtures for the path checks.
set -e
root="$1"
mkdir -p "$root/client/Tundrel" "$root/client/Binaries/Win64" "$root/elsewhere/Tundrel"
ln -s client "$root/client-link"
mkdir -p "$root/tundrel-link/Binaries/Win64"
ln -s ../elsewhere/Tundrel "$root/tundrel-link/Tundrel"
ln -s ../client "$root/below-link"
ln -s client/Binaries "$root/file-link"
mkdir -p "$root/outer/client/Tundrel" "$root/outer/client/Binaries/Win64"
ln -s outer "$root/outer-link"
mkdir -p "$root/inner-link/Tundrel" "$root/inner-link/Binaries/Win64"
ln -s ../Tundrel "$root/inner-link/Binaries/linked"
touch "$root/stamp"
