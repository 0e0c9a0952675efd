// The file system's own share of writing many pieces: every file of a
// folder of pieces read into memory first, then written again into another
// folder the plainest way, one create, one write and one close a file on one
// thread (no unnamed file, no link: what a cutter that may leave half-written
// files behind would pay).
//   file_floor PIECES_DIR OUT_DIR     prints the seconds of the writing
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_floor PIECES_DIR OUT_DIR\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> files;
    DIR* dir = opendir(argv[1]);
    if (!dir)
        return 2;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = std::string(argv[1]) + "/" + e->d_name;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return 2;
        std::string bytes;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
        files.emplace_back(e->d_name, std::move(bytes));
    }
    closedir(dir);
    std::sort(files.begin(), files.end());

    const int out = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out < 0)
        return 2;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& [name, bytes] : files) {
        const int fd = openat(out, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}
