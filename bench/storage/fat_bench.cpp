// Writing and reading back a 4 MiB file on a FAT16 image through the engine,
// against mtools copying the same bytes in (mcopy) and out (mtype) on the same
// image in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/tests/test_cards.h"

extern char** environ;

namespace {

constexpr size_t FileBytes = 4 << 20;
constexpr uint16_t Piece = 32768;

// Runs a program (no shell) and answers its standard output, or nothing with
// `ok` false when it fails.
std::string Run(const std::vector<std::string>& argv, bool& ok) {
    int out[2];
    ok = false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    char buffer[65536];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    ok = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

// One FAT16 image and the 4 MiB of bytes, made once for both benchmarks.
struct Setup {
    Setup() {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        folder = std::filesystem::temp_directory_path() / ("qp_fat_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        image = (folder / "card.img").string();
        host = (folder / "bytes.bin").string();
        bytes.resize(FileBytes);
        uint32_t x = 12345;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        std::ofstream(host, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        Run({"mkfs.fat", "-F", "16", "-C", image, "16384"}, ok);
    }
    ~Setup() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string image, host, bytes;
    bool ok = false;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_EngineWriteRead(benchmark::State& state) {
    Setup& setup = TheSetup();
    if (!setup.ok) {
        state.SkipWithError("mkfs.fat failed");
        return;
    }
    qp::fat_testing::FileCard card(setup.image);
    qp::fat_testing::OneCardSlots slots(&card);
    std::string back(FileBytes, '\0');
    for (auto _ : state) {
        qp::FatResetDrive(0);
        if (qp::FatMount(0) != 1) {
            state.SkipWithError("mount failed");
            return;
        }
        int handle = qp::FatOpen("A:\\BENCH.BIN", qp::FatOpenCreate | qp::FatOpenReadWrite | qp::FatOpenTruncate, 256);
        for (size_t at = 0; at < FileBytes; at += Piece) {
            (void)qp::FatWrite(handle, setup.bytes.data() + at, Piece);
        }
        (void)qp::FatClose(handle);
        handle = qp::FatOpen("A:\\BENCH.BIN", 0, 0);
        for (size_t at = 0; at < FileBytes; at += Piece) {
            (void)qp::FatRead(handle, back.data() + at, Piece);
        }
        (void)qp::FatClose(handle);
        qp::FatReleaseDrive(0);
        benchmark::DoNotOptimize(back.data());
    }
    if (back != setup.bytes) {
        state.SkipWithError("the engine read back other bytes");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * FileBytes);
}
BENCHMARK(BM_EngineWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MtoolsCopyInOut(benchmark::State& state) {
    Setup& setup = TheSetup();
    if (!setup.ok) {
        state.SkipWithError("mkfs.fat failed");
        return;
    }
    std::string back;
    bool ok = true;
    for (auto _ : state) {
        bool copied = false, typed = false;
        Run({"mcopy", "-o", "-i", setup.image, setup.host, "::BENCH.BIN"}, copied);
        back = Run({"mtype", "-i", setup.image, "::BENCH.BIN"}, typed);
        ok = ok && copied && typed;
    }
    if (!ok || back != setup.bytes) {
        state.SkipWithError("mtools failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * FileBytes);
}
BENCHMARK(BM_MtoolsCopyInOut)->Unit(benchmark::kMillisecond)->UseRealTime();

QP_BENCH_RATIO("4 MiB write and read on FAT16", "BM_EngineWriteRead/real_time", "BM_MtoolsCopyInOut/real_time",
               qpbench::AtMost(2.0));

}  // namespace
