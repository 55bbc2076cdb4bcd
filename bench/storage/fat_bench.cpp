// Writing and reading back a 4 MiB file on a FAT16 image through the engine,
// against mtools copying the same bytes in (mcopy) and out (mtype) on the same
// image in the same run; and the repair that a card volume's mount runs, on a
// 1 GiB FAT32 image of files in folders, against fsck.fat checking it.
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

// Times two pairs of jobs on FAT images that are built once per process. In each pair one
// benchmark calls the engine in process, the other starts an outside tool through Run, and a ratio
// line bounds the first time by a multiple of the second. TheSetup and TheRepairSetup build their
// images on first use, before the timed loops, and the second borrows the folder and bytes of the
// first. Where a setup failed, its ok stays false and the benchmark skips instead of timing.
extern char** environ;

namespace {

constexpr size_t FileBytes = 4 << 20;
// Divides FileBytes exactly (4,194,304 / 32,768 = 128 pieces), so the copy loops end at the
// buffers' end. A size that leaves a remainder would make the last piece run past them.
constexpr uint16_t Piece = 32768;

// Runs a program (no shell) and answers its standard output, or nothing with
// `ok` false when it fails.
std::string Run(const std::vector<std::string>& argv, bool& ok) {
    int out[2];
    ok = false;
    // Close-on-exec keeps the two pipe ends out of the child; the duplicate made below as its
    // descriptor 1 does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) {
        // The array points into the strings of argv, which therefore have to outlive the spawn.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading: while it is open, read never reports end
    // of file and the loop below would hang.
    close(out[1]);
    std::string output;
    char buffer[65536];
    // Reads to end of file before waiting: mtype sends 4 MiB, more than a pipe holds by default,
    // so a child waited for first would block on its write. After a failed spawn nothing is read.
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // waitpid runs only when there is a child, and a child ended by a signal counts as failed, as
    // does a non-zero exit code.
    ok = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

// One FAT16 image and the 4 MiB of bytes, made once for both benchmarks.
struct Setup {
    Setup() {
        // Set in this process, whose environment Run hands to each child, so it has to come before
        // the first mtools call.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        folder = std::filesystem::temp_directory_path() / ("qp_fat_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        image = (folder / "card.img").string();
        host = (folder / "bytes.bin").string();
        bytes.resize(FileBytes);
        uint32_t x = 12345;
        for (char& c : bytes) {
            // A linear congruential sequence from a fixed seed: every run gets the same bytes. The
            // unsigned product wraps by definition, and bits 16 to 23 are taken because the low
            // bits repeat in short cycles.
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        // The temporary stream closes at the end of the statement, so the whole file is written
        // out before mcopy reads it.
        std::ofstream(host, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The count is in blocks of 1024 bytes: 16,384 of them make a 16 MiB image.
        Run({"mkfs.fat", "-F", "16", "-C", image, "16384"}, ok);
    }
    // Takes the FAT32 image and the file tree of RepairSetup with it, as they lie in the same
    // folder.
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
        // Reset, mount and release are inside the timed loop, as the mtools side also has to open
        // the image anew for each command.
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
    // Compared after the loop, so the check costs no measured time; it sees the bytes of the last
    // pass.
    if (back != setup.bytes) {
        state.SkipWithError("the engine read back other bytes");
    }
    // Each pass moves the file twice, once out and once back, so 8 MiB count per pass.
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
        // From the second pass on the file is already there; -o overwrites it without a question
        // that nobody would answer.
        Run({"mcopy", "-o", "-i", setup.image, setup.host, "::BENCH.BIN"}, copied);
        back = Run({"mtype", "-i", setup.image, "::BENCH.BIN"}, typed);
        ok = ok && copied && typed;
    }
    if (!ok || back != setup.bytes) {
        state.SkipWithError("mtools failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * FileBytes);
}
// Wall time is needed here because the copying happens in child processes. UseRealTime also adds
// the /real_time suffix by which the ratio lines find the results.
BENCHMARK(BM_MtoolsCopyInOut)->Unit(benchmark::kMillisecond)->UseRealTime();

QP_BENCH_RATIO("4 MiB write and read on FAT16", "BM_EngineWriteRead/real_time", "BM_MtoolsCopyInOut/real_time",
               qpbench::AtMost(2.0));

// A 1 GiB FAT32 image with the 4 MiB file and forty folders of five files.
struct RepairSetup {
    RepairSetup() {
        // Finishing TheSetup inside this constructor also fixes the order at exit: the static
        // completed first is destroyed last, so the shared folder outlives this object.
        Setup& files = TheSetup();
        image = (files.folder / "fat32.img").string();
        const std::string tree = (files.folder / "tree").string();
        for (int folder = 0; folder < 40; ++folder) {
            const std::string path = tree + "/F" + std::to_string(folder);
            std::filesystem::create_directories(path);
            for (int file = 0; file < 5; ++file) {
                // Sizes run from 20,000 to 32,000 bytes, 130,000 per folder. The names, with
                // spaces and more than eight characters, need long-name entries in the FAT
                // directories.
                std::ofstream(path + "/Chart file " + std::to_string(file) + ".qm7", std::ios::binary)
                    .write(files.bytes.data(), 20000 + 3000 * file);
            }
        }
        bool made = false, copied = false, tree_copied = false;
        Run({"mkfs.fat", "-F", "32", "-C", image, "1048576"}, made);
        Run({"mcopy", "-i", image, files.host, "::BENCH.BIN"}, copied);
        Run({"mcopy", "-s", "-i", image, tree, "::"}, tree_copied);
        ok = made && copied && tree_copied;
    }

    std::string image;
    bool ok = false;
};

RepairSetup& TheRepairSetup() {
    static RepairSetup setup;
    return setup;
}

void BM_EngineMountRepair(benchmark::State& state) {
    RepairSetup& setup = TheRepairSetup();
    if (!setup.ok) {
        state.SkipWithError("mkfs.fat or mcopy failed");
        return;
    }
    qp::fat_testing::FileCard card(setup.image);
    qp::fat_testing::OneCardSlots slots(&card);
    for (auto _ : state) {
        qp::FatResetDrive(0);
        // The repair is tried only on a drive that mounted, and both steps are timed together.
        if (qp::FatMount(0) != 1 || !qp::FatRepairVolume(0)) {
            state.SkipWithError("mount or repair failed");
            return;
        }
        qp::FatReleaseDrive(0);
    }
}
BENCHMARK(BM_EngineMountRepair)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FsckCheck(benchmark::State& state) {
    RepairSetup& setup = TheRepairSetup();
    if (!setup.ok) {
        state.SkipWithError("mkfs.fat or mcopy failed");
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        bool checked = false;
        // With -n the tool writes nothing, so each pass checks the same image; its exit code is 0
        // only when it finds no errors.
        Run({"fsck.fat", "-n", setup.image}, checked);
        ok = ok && checked;
    }
    if (!ok) {
        state.SkipWithError("fsck.fat found faults");
    }
}
BENCHMARK(BM_FsckCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// The repair runs at every mount of a card: no slower than fsck.fat's check.
QP_BENCH_RATIO("mount and repair of 1 GiB FAT32", "BM_EngineMountRepair/real_time", "BM_FsckCheck/real_time",
               qpbench::AtMost(1.0));

}  // namespace
