// The volume tree: counts follow the objects alive, adoption keeps order, the text form.
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace FileSystems;

namespace {

std::unique_ptr<VolumeObjectImpl> named(VolumeImpl& volume, bool directory, const std::string& name)
{
    // The object is given its volume at construction, and from then on it counts there, before any
    // parent adopts it. The volume has to outlive it.
    auto object = std::make_unique<VolumeObjectImpl>(&volume, directory);
    object->setName(name);
    return object;
}

std::string childNames(const VolumeObjectImpl& object)
{
    std::string names;
    // A child whose parent pointer does not lead back here is marked with "!". A comparison with
    // "x a b c " therefore checks order and parents at once.
    for (const auto& child : object.children())
        names += child->name() + (child->parent() == &object ? "" : "!") + " ";
    return names;
}

} // namespace

TEST(VolumeTreeTest, CountsFollowTheObjectsAlive)
{
    VolumeImpl volume({});
    auto root = named(volume, true, "");
    auto sub = named(volume, true, "sub");
    sub->addChild(named(volume, false, "a"));
    sub->addChild(named(volume, false, "b"));
    root->addChild(std::move(sub));
    root->addChild(named(volume, false, "c"));
    volume.setRootDirectory(std::move(root));
    // The two directories are the root and "sub"; the files are a, b and c, two of them one level
    // further down.
    EXPECT_EQ(volume.directoryCount(), 2u);
    EXPECT_EQ(volume.fileCount(), 3u);

    // A file is no detached directory: it is dropped, and uncounted with it.
    volume.addDetachedDirectory(named(volume, false, "lost"));
    EXPECT_TRUE(volume.detachedDirectories().empty());
    EXPECT_EQ(volume.fileCount(), 3u);
    volume.addDetachedDirectory(named(volume, true, ""));
    EXPECT_EQ(volume.detachedDirectories().size(), 1u);
    EXPECT_EQ(volume.directoryCount(), 3u);

    // Dropping the root destroys its whole tree: of three directories the detached one remains,
    // and all three files go.
    volume.setRootDirectory(nullptr);
    EXPECT_EQ(volume.directoryCount(), 1u);
    EXPECT_EQ(volume.fileCount(), 0u);
}

TEST(VolumeTreeTest, AdoptionMovesChildrenInOrderBehindOwnOnes)
{
    VolumeImpl volume({});
    auto taker = named(volume, true, "taker");
    taker->addChild(named(volume, false, "x"));
    auto giver = named(volume, true, "giver");
    giver->addChild(named(volume, false, "a"));
    giver->addChild(named(volume, true, "b"));
    giver->addChild(named(volume, false, "c"));
    taker->adoptChildren(*giver);
    EXPECT_EQ(childNames(*taker), "x a b c ");
    EXPECT_TRUE(giver->children().empty());
    taker->adoptChildren(*taker); // a no-op, not a loss
    EXPECT_EQ(childNames(*taker), "x a b c ");
    // Index 2 is "b", which came from the giver, so its way up must now lead to the taker. The
    // relation runs one way: the taker is not within its child.
    EXPECT_TRUE(taker->children()[2]->isWithin(taker.get()));
    EXPECT_FALSE(taker->isWithin(taker->children()[2].get()));
}

TEST(VolumeTreeTest, TextForm)
{
    VolumeImpl volume({});
    // Declared after the volume they point to, the objects are destroyed before it.
    VolumeObjectImpl present(&volume, true);
    present.setName("A long name");
    present.setAlternativeName("ALONGN~1");
    present.setScore(1.0f);
    // Locations are set in bytes and printed as 512-byte sectors, so 3 * 512 appears as
    // ContainerSector 3 and 40 * 512 as DataSector 40 in the text below.
    present.setContainerLocation(3 * 512);
    present.setDataLocation(40 * 512);
    VolumeObjectImpl deleted(&volume, false);
    deleted.setName("?1.BIN");
    deleted.setSize(1536);
    deleted.setDeleted(true);
    deleted.setScore(0.5f);
    deleted.setDuplicateOf(&present);
    std::ostringstream out;
    out << deleted;
    EXPECT_EQ(out.str(), "'?1.BIN' Size 1536 Type F Deleted true Score 0.5 ContainerSector 0 DataSector 0 "
                         "[Duplicate of 'A long name'/'ALONGN~1' Size 0 Type D Deleted false Score 1 ContainerSector 3 "
                         "DataSector 40]");
}

TEST(VolumeTreeTest, DeepTreesGoWithoutRecursion)
{
    auto volume = std::make_unique<VolumeImpl>(FileSystemInfo {});
    auto root = named(*volume, true, "");
    VolumeObjectImpl* bottom = root.get();
    // Each round hangs one directory below the last, 20000 levels deep, which with the root makes
    // the 20001 counted below.
    for (int i = 0; i < 20000; ++i) {
        auto next = named(*volume, true, "d");
        VolumeObjectImpl* raw = next.get();
        bottom->addChild(std::move(next));
        bottom = raw;
    }
    volume->setRootDirectory(std::move(root));
    EXPECT_EQ(volume->directoryCount(), 20001u);
    // Destroys the chain inside the test. Destructors that called each other level by level would
    // need a stack 20000 objects deep here.
    volume.reset();
}
