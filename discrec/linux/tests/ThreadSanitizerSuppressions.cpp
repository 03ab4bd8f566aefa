// The drive and image libraries hand their own threads' work over through flags that
// ThreadSanitizer cannot see (they are not built for it): a write thread of libburn that has
// ended still counts as racing with the release of what it used. Races with a frame in those
// libraries are theirs; every call of ours into them is made under the drive broker's lock.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libburn.so\n"
           "race:libisofs.so\n";
}
