# Sourced by the bench scripts (`. "$here/common.sh"`): the work folder they set up alike, so
# the tool never reaches the user's own settings or temporary folder.

# bench_password_file: "password" in the current folder, the vault password of the bench
# stores, readable by its owner alone (the tool refuses a password file others can read).
bench_password_file() {
    printf 'benchpass1\n' > password
    chmod 600 password
}

# bench_work_folder WORK: makes WORK and enters it; its tmp and config folders (0700) become
# the tool's temporary base and settings folder, and the password file is written.
bench_work_folder() {
    mkdir -p "$1"
    cd "$1"
    mkdir -p -m 0700 tmp config
    export COFFERETTE_TMP_DIR="$1/tmp" COFFERETTE_CONFIG_DIR="$1/config"
    bench_password_file
}

# bench_restic_env WORK: restic's repository password, and its cache inside WORK.
bench_restic_env() {
    export RESTIC_PASSWORD=bench-pass RESTIC_CACHE_DIR="$1/restic-cache"
}
