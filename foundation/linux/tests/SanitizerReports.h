// Test helper: the sanitizer reports of every process a test program starts, and of their
// children. Each process writes its reports (AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer, ThreadSanitizer) into a file of its own in one folder, named by its
// program and process id, instead of onto a standard error that several processes share or that
// a pipe closed early cuts. The reports are written unsymbolised, which takes no time, so that a
// process that ends meanwhile (its main thread leaving while a worker reports) still leaves the
// whole report; they are symbolised here, while the programs are still there. The test program's
// main sets this up and fails the test that ran when a report was found; a test that wants a
// report tied to what it did takes the reports at that point.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SanitizerReports {
public:
    struct Report {
        std::string FProgram; // the program's name, as the sanitizer gives it
        std::string FProcess; // its process id
        std::string FText; // the report, its stacks symbolised where the programs are still there
    };

    /// The options every child reads (ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS) gain a report
    /// file of its own in a new folder, named in KN_SANITIZER_REPORTS; the options already set
    /// (scripts/kn's, the caller's) stay. Call once, before any child starts.
    static void setUp()
    {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/kn_sanitizer_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        // Open to all, as /tmp is: a child that runs as an ordinary user (a test of what such a
        // user meets) must still write its reports, or its sanitizer ends it.
        if (::chmod(pattern.c_str(), 01777) != 0)
            return;
        state().FFolder = pattern;
        ::setenv("KN_SANITIZER_REPORTS", pattern.c_str(), 1);
        const std::string added = "log_path=" + pattern + "/report:log_exe_name=1:symbolize=0";
        for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" }) {
            const char* old = std::getenv(name);
            ::setenv(name, (old && *old ? std::string(old) + ":" + added : added).c_str(), 1);
        }
    }

    /// Removes the folder and what is left in it.
    static void tearDown()
    {
        if (state().FFolder.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(state().FFolder, ignored);
    }

    /// Every report written since the last take: of a file read before, only what came since.
    /// Notes without an error in them (a sanitizer's warning about its own set-up) are no reports.
    static std::vector<Report> take()
    {
        std::vector<Report> reports;
        const std::string& folder = state().FFolder;
        DIR* listing = folder.empty() ? nullptr : ::opendir(folder.c_str());
        if (!listing)
            return reports;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing))
            if (std::string_view(entry->d_name).substr(0, 7) == "report.")
                names.emplace_back(entry->d_name);
        ::closedir(listing);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::ifstream in(folder + "/" + name, std::ios::binary);
            std::ostringstream whole;
            whole << in.rdbuf();
            const std::string text = whole.str();
            size_t& seen = state().FSeen[name];
            if (text.size() <= seen)
                continue;
            const std::string fresh = text.substr(seen);
            seen = text.size();
            if (fresh.find("ERROR: ") == std::string::npos && fresh.find("runtime error") == std::string::npos
                && fresh.find("WARNING: ThreadSanitizer") == std::string::npos)
                continue;
            // report.PROGRAM.PID
            const size_t dot = name.rfind('.');
            reports.push_back({ name.substr(7, dot - 7), name.substr(dot + 1), symbolised(fresh) });
        }
        return reports;
    }

    /// Success when no process wrote a report since the last take; otherwise a failure with each
    /// report whole, naming its program and process.
    static testing::AssertionResult none()
    {
        const std::vector<Report> reports = take();
        if (reports.empty())
            return testing::AssertionSuccess();
        testing::AssertionResult failure = testing::AssertionFailure();
        for (const Report& report : reports)
            failure << "a sanitizer report of " << report.FProgram << " (process " << report.FProcess << "):\n"
                    << report.FText << "\n";
        return failure;
    }

private:
    struct State {
        std::string FFolder;
        std::map<std::string, size_t> FSeen; // bytes of each file already taken
    };
    static State& state()
    {
        static State shared;
        return shared;
    }

    /// The frames "#3 0x... (/path/program+0x1f2e)" with their function and source line, as
    /// llvm-symbolizer reads them from the program; a frame it cannot read stays as it was.
    static std::string symbolised(const std::string& report)
    {
        static const std::regex frame(R"(#[0-9]+ 0x[0-9a-f]+ +\((/[^+()]+)\+(0x[0-9a-f]+)\))");
        std::vector<std::pair<std::string, std::string>> places;
        for (auto it = std::sregex_iterator(report.begin(), report.end(), frame); it != std::sregex_iterator(); ++it)
            places.emplace_back((*it)[1].str(), (*it)[2].str());
        if (places.empty())
            return report;
        char input[] = "/tmp/kn_symbolize_XXXXXX";
        const int fd = ::mkstemp(input);
        if (fd < 0)
            return report;
        {
            std::ofstream out(input);
            for (const auto& [module, offset] : places)
                out << "\"" << module << "\" " << offset << "\n";
        }
        ::close(fd);
        std::string answer;
        if (FILE* pipe = ::popen(("llvm-symbolizer --no-inlines < " + std::string(input) + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                answer.append(buffer, got);
            ::pclose(pipe);
        }
        ::unlink(input);
        // One block a frame: the function, its file:line:column, an empty line.
        std::vector<std::string> names;
        std::istringstream lines(answer);
        for (std::string function, where, empty; std::getline(lines, function) && std::getline(lines, where);) {
            names.push_back(function == "??" ? std::string() : " in " + function + " " + where);
            std::getline(lines, empty);
        }
        std::string result;
        size_t at = 0, index = 0;
        for (auto it = std::sregex_iterator(report.begin(), report.end(), frame); it != std::sregex_iterator();
             ++it, ++index) {
            const size_t end = size_t(it->position() + it->length());
            result += report.substr(at, end - at);
            if (index < names.size())
                result += names[index];
            at = end;
        }
        return result + report.substr(at);
    }
};
