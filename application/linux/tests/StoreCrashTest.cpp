// Crash safety of the settings file: a child saves a growing tree in a loop and is killed with
// SIGKILL at varying points of a save, many times over; the file must always load and hold a
// tree that one of the saves wrote whole.
#include "application/src/Configuration/StoreXMLFile.h"
#include "foundation/tests/ScratchFolder.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

using namespace Configuration;

namespace {

// Entry i of the tree holds i in its name, as its value and in a text long enough that a
// save takes a while.
void addEntry(ConfigNode& tree, int32_t i)
{
    ConfigNode& group = tree.group("G" + std::to_string(i % 7));
    group.node("N" + std::to_string(i)).setInt(i);
    group.node("T" + std::to_string(i)).setString(std::string(300, char('a' + i % 26)));
}

// The number of entries of a tree that the child could have written, or -1.
int32_t wholeTreeSize(const ConfigNode& tree)
{
    int32_t count = 0;
    while (tree.hasNode("G" + std::to_string(count % 7) + "/N" + std::to_string(count)))
        ++count;
    int32_t stored = 0;
    for (int32_t g = 0; g < tree.groupCount(); ++g)
        stored += tree.groupAt(g).nodeCount();
    if (stored != 2 * count)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        const std::string group = "G" + std::to_string(i % 7);
        const auto* text = tree.findNode(group + "/T" + std::to_string(i));
        if (tree.findNode(group + "/N" + std::to_string(i))->getInt() != i || !text
            || text->getString() != std::string(300, char('a' + i % 26)))
            return -1;
    }
    return count;
}

[[noreturn]] void saveForever(const std::string& path, int notify)
{
    StoreXMLFile store(path);
    auto tree = store.load();
    if (!tree)
        tree = std::make_unique<ConfigNode>("", "");
    for (int32_t i = wholeTreeSize(*tree);; ++i) {
        addEntry(*tree, i);
        if (!store.save(tree.get()))
            _exit(3);
        const char done = 1;
        if (write(notify, &done, 1) != 1)
            _exit(4);
    }
}

} // namespace

TEST(StoreCrashTest, AKilledSaveLeavesTheOldOrTheNewTree)
{
    ScratchFolder folder;
    const std::string path = folder / "settings.xml";
    std::mt19937 random(29);
    int32_t saved = 0; // trees the child reported as saved, over all rounds
    for (int round = 0; round < 60; ++round) {
        int notify[2];
        ASSERT_EQ(pipe(notify), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(notify[0]);
            saveForever(path, notify[1]);
        }
        close(notify[1]);
        // Let it finish some saves, then kill it somewhere in the next one.
        const int wanted = 1 + int(random() % 3);
        char done = 0;
        for (int k = 0; k < wanted; ++k) {
            ASSERT_EQ(read(notify[0], &done, 1), 1) << "the child stopped saving";
            ++saved;
        }
        for (int spin = int(random() % 2000); spin > 0; --spin)
            sched_yield();
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        while (read(notify[0], &done, 1) == 1)
            ++saved; // saves completed before the kill
        close(notify[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

        const auto tree = StoreXMLFile(path).load();
        ASSERT_TRUE(tree) << "round " << round << ": the file does not load";
        const int32_t size = wholeTreeSize(*tree);
        // The last save reported, or the one after it when it completed without its report.
        EXPECT_TRUE(size == saved || size == saved + 1) << "round " << round << ": " << size << " of " << saved;
        saved = size;
    }
}
