// What klystron-batch does to the files it is pointed at: FIFOs and devices
// stay what they are, a stopped run leaves the old file and no temporary one,
// a picture without memory is the "no memory" exit.  Every FIFO, device and
// link is made in a temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AddressSpace.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t FileType(const fs::path& path) {
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & S_IFMT;
}

class BatchTargets : public CTempFolderTest {
protected:
    BatchTargets() : CTempFolderTest("batch-targets") {}

    // Starts the program with standard output and error into files of the folder.
    pid_t Start(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {KLYSTRON_BATCH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }

    void RemoveOutputs() const {
        fs::remove(m_dir / "stdout");
        fs::remove(m_dir / "stderr");
    }
};

// A large table: 18 000 rows of about 220 values (some 30 MB), written for
// a good part of a second (seconds under AddressSanitizer) after a short
// calculation (its cost grows with the square of the particles: with 200 the
// whole test took 105 s of its 300 under AddressSanitizer on two cores, with
// 100 it takes a third of that).
const std::vector<std::string> kLargeRun = {"--quiet",  "--particles", "100",        "--resonators",
                                            "10",       "--points",    "2000",       "--harmonics",
                                            "20",       "--threads",   "2"};

TEST_F(BatchTargets, StoppedRunLeavesTheOldCsvAndNoTemporaryFile) {
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(nSignal));
        const fs::path csv = m_dir / "out.csv";
        std::ofstream(csv, std::ios::binary) << "old table\n";
        std::vector<std::string> args = kLargeRun;
        args.insert(args.end(), {"--csv", csv.string()});
        const pid_t pid = Start(args);
        ASSERT_GT(pid, 0);
        // Only the table's temporary file appears beside it, once the
        // calculation is done; the signal comes while it is being written.
        bool bWriting = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!bWriting && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : Listing()) {
                if (name.rfind(".out.csv.", 0) == 0 && fs::file_size(m_dir / name) > 0)
                    bWriting = true;
            }
            if (!bWriting && waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(bWriting) << "the run ended before the table was being written";
        ASSERT_EQ(kill(pid, nSignal), 0);
        const int status = Wait(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), nSignal);
        RemoveOutputs();
        EXPECT_EQ(ReadText(csv), "old table\n");
        EXPECT_EQ(Listing(), std::vector<std::string>{"out.csv"});
    }
}

#if defined(KLYSTRON_BATCH_PICTURES)

// A FIFO (alone, or behind a link the way /dev/stdout is) gets the table and
// the picture in place, read by a reader at the other end; a device node stays
// a device.
TEST_F(BatchTargets, FifosAndDevicesAreWrittenInPlace) {
    const fs::path csvFifo = m_dir / "table", bmpFifo = m_dir / "picture";
    ASSERT_EQ(mkfifo(csvFifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(bmpFifo.c_str(), 0600), 0);
    fs::create_symlink("table", m_dir / "stdout-like");
    std::string table, picture;
    std::thread csvReader([&] { table = ReadText(csvFifo); });
    std::thread bmpReader([&] { picture = ReadText(bmpFifo); });
    const pid_t pid = Start({"--quiet", "--points", "10", "--size", "40x30", "--csv",
                             (m_dir / "stdout-like").string(), "--bmp", bmpFifo.string()});
    ASSERT_GT(pid, 0);
    const int status = Wait(pid);
    csvReader.join();
    bmpReader.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(m_dir / "stderr");
    RemoveOutputs();
    EXPECT_EQ(table.rfind("row,z,output_factor,I1,", 0), 0u) << table.substr(0, 40);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 10);  // header, one tube of 10 points
    ASSERT_EQ(picture.size(), 54u + 120u * 30u);
    EXPECT_EQ(picture.substr(0, 2), "BM");
    EXPECT_EQ(FileType(csvFifo), S_IFIFO);
    EXPECT_EQ(FileType(bmpFifo), S_IFIFO);
    EXPECT_EQ(FileType(m_dir / "stdout-like"), S_IFLNK);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"picture", "stdout-like", "table"}));

    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    const fs::path device = m_dir / "null";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
    const pid_t intoDevice = Start({"--quiet", "--points", "10", "--size", "40x30", "--csv",
                                    device.string(), "--bmp", device.string(), "--png",
                                    device.string(), "--emf", device.string()});
    const int deviceStatus = Wait(intoDevice);
    const std::string err = ReadText(m_dir / "stderr");
    RemoveOutputs();
    if (err.find(std::strerror(EACCES)) != std::string::npos)
        GTEST_SKIP() << "devices cannot be opened in " << m_dir << " (mounted nodev?)";
    EXPECT_TRUE(WIFEXITED(deviceStatus) && WEXITSTATUS(deviceStatus) == 0) << err;
    EXPECT_EQ(FileType(device), S_IFCHR);
    struct stat status2 = {};
    ASSERT_EQ(stat(device.c_str(), &status2), 0);
    EXPECT_EQ(status2.st_rdev, makedev(1, 3));
}

// The largest picture under a cap on the address space: the raster or its
// encoding finds no memory, which is the "no memory" exit with a message, not
// an abort, and no file is left.
TEST_F(BatchTargets, PictureWithoutMemoryIsTheNoMemoryExit) {
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    for (const char* cap : {"1300000", "1600000"}) {
        SCOPED_TRACE(cap);
        std::string command = "ulimit -v ";
        command += cap;
        command += "; cd '" + m_dir.string() + "' && '";
        command += KLYSTRON_BATCH;
        command += "' --quiet --size 16384x16384 --bmp big.bmp 2>stderr";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 4);
        EXPECT_NE(ReadText(m_dir / "stderr").find("недостаточно памяти"), std::string::npos)
            << ReadText(m_dir / "stderr");
        fs::remove(m_dir / "stderr");
        EXPECT_EQ(Listing(), std::vector<std::string>{});
    }
}

#endif

}  // namespace
