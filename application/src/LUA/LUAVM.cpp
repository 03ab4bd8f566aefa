#include "application/src/LUA/LUAVM.h"

#include "application/src/LUA/SandboxFunctions.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/RandomAccessStream.h"

#include <lua.hpp>

#include <time.h>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace LUA;

namespace {

// A block's capacity sits in front of what Lua sees. 16 bytes keep Lua's doubles and
// pointers at the alignment of the block itself.
constexpr size_t HeaderSize = 16;
// The hook counts instructions in steps of this many; in steps of FineHookStep while the
// state holds more than FineHookMemory bytes, when one instruction may copy megabytes.
constexpr int HookStep = 1000;
constexpr int FineHookStep = 10;
constexpr size_t FineHookMemory = 1u << 20;
// Every allocated byte costs this fraction of an instruction: copying big strings over and
// over is work the interpreter does in one instruction.
constexpr size_t BytesPerStep = 64;
// A call of a host function (a text expanded for Lua) costs this many instructions.
constexpr uint64_t CallbackSteps = 1000;
// A coroutine's hook counts in steps of this many; every resume pays one step in advance, since
// what a coroutine runs after its last hook is never counted.
constexpr int CoroutineHookStep = 100;
// Garbage a run may leave for Lua's own collector; beyond it the run's end collects it all.
constexpr size_t GarbageSlack = 1u << 20;
// Blocks at least this big move to a smaller one when they shrink to half or less.
constexpr size_t ShrinkBlockBytes = 64u << 10;
// Compiling costs this many instructions a piece, and one a byte of its source: a text of a
// million pieces that do not compile would otherwise never reach a limit. The source goes to
// the compiler in parts of CompilePartBytes, with the limits checked before each.
constexpr uint64_t CompileSteps = 1000;
constexpr size_t CompilePartBytes = 4096;

size_t& capacityOf(void* data) { return *reinterpret_cast<size_t*>(static_cast<char*>(data) - HeaderSize); }

void* blockOf(void* data) { return static_cast<char*>(data) - HeaderSize; }

uint64_t threadCpuNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

// Copies the text into the result, cut with a mark beyond the result limit (at a character's
// start). False when there was no memory for it.
bool copyResult(const char* text, size_t length, std::string& result)
{
    try {
        if (length <= LUAVM::MaxResultBytes) {
            result.assign(text, length);
            return true;
        }
        size_t cut = LUAVM::MaxResultBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        result.assign(text, cut);
        result += LUAVM::ResultCutMark;
        return true;
    } catch (const std::bad_alloc&) {
        result.clear();
        return false;
    }
}

// The text for a log line: at most MaxLoggedTextBytes of it, its beginning and its end, with
// what is left out counted.
std::string loggedExcerpt(const std::string& text)
{
    constexpr size_t Half = LUAVM::MaxLoggedTextBytes / 2;
    if (text.size() <= LUAVM::MaxLoggedTextBytes)
        return text;
    const auto isStart = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80; };
    size_t head = Half;
    while (head > 0 && !isStart(head))
        --head;
    size_t tail = text.size() - Half;
    while (tail < text.size() && !isStart(tail))
        ++tail;
    return text.substr(0, head) + " [" + std::to_string(tail - head) + " bytes left out] " + text.substr(tail);
}

// The value on top as text: a string or a number as Lua writes it; an error object of another
// type is named. Only inside a protected call: converting a number allocates.
void takeTopText(lua_State* state, std::string& result)
{
    const int type = lua_type(state, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        const std::string text = std::string("error object is a ") + lua_typename(state, type) + " value";
        (void)copyResult(text.data(), text.size(), result);
        return;
    }
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    if (!copyResult(text, length, result))
        luaL_error(state, "not enough memory");
}

enum ERunStage : int { rsDone, rsCompile, rsDefine, rsRun };

struct ChunkRun {
    const std::string* chunk;
    ERunStage stage = rsDone;
    std::string message;
};

// Compiles a source chunk and runs it in the environment of functions.lua.
int runChunk(lua_State* state)
{
    auto& run = *static_cast<ChunkRun*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    if (const int status = LUAVM::loadSource(state, *run.chunk); status != 0) {
        run.stage = status == LUA_ERRRUN ? rsRun : rsCompile;
        takeTopText(state, run.message);
        return 0;
    }
    pushFunctionsEnvironment(state);
    lua_setfenv(state, -2);
    if (lua_pcall(state, 0, 0, 0) != 0) {
        run.stage = rsRun;
        takeTopText(state, run.message);
    }
    return 0;
}

struct OneShotRun {
    const std::string* text;
    ERunStage stage = rsDone;
    int status = 0;
    std::string result;
    std::string message; // why it did not compile
};

// Defines oneShotFunction in a fresh environment and calls it; the result (or the error) becomes
// text here, inside the protection.
int runOneShot(lua_State* state)
{
    auto& run = *static_cast<OneShotRun*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    if (const int status = LUAVM::loadSource(state, *run.text); status != 0) {
        // A limit passed while compiling ends the piece as one passed while running.
        run.stage = status == LUA_ERRRUN ? rsRun : rsCompile;
        run.status = status == LUA_ERRRUN ? status : 0;
        takeTopText(state, status == LUA_ERRRUN ? run.result : run.message);
        return 0;
    }
    // The chunk defines the function in an environment of its own, which the function keeps.
    pushEnvironmentRunner(state);
    lua_insert(state, -2);
    if (lua_pcall(state, 1, 1, 0) != 0) {
        run.stage = rsDefine;
        takeTopText(state, run.message);
        return 0;
    }
    lua_pushliteral(state, "oneShotFunction");
    lua_rawget(state, -2);
    lua_remove(state, -2);
    run.status = lua_pcall(state, 0, 1, 0);
    if (run.status != 0) {
        run.stage = rsRun;
        takeTopText(state, run.result);
        return 0;
    }
    const int type = lua_type(state, -1);
    if (type == LUA_TNIL)
        return 0;
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        run.stage = rsRun;
        run.status = LUA_ERRRUN;
        run.result = std::string("result is a ") + lua_typename(state, type) + " value, not a text";
        return 0;
    }
    takeTopText(state, run.result);
    return 0;
}

struct FunctionRun {
    const std::string* name;
    const std::vector<std::string>* arguments;
    int status = 0;
    std::string result;
};

// Calls a function that functions.lua defined (or one of the sandbox).
int runFunction(lua_State* state)
{
    auto& run = *static_cast<FunctionRun*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    pushFunctionsEnvironment(state);
    lua_getfield(state, 1, run.name->c_str());
    for (const std::string& argument : *run.arguments)
        lua_pushlstring(state, argument.data(), argument.size());
    run.status = lua_pcall(state, int(run.arguments->size()), 1, 0);
    const int type = lua_type(state, -1);
    if (run.status != 0 || type == LUA_TSTRING || type == LUA_TNUMBER)
        takeTopText(state, run.result);
    return 0;
}

int openLibraries(lua_State* state)
{
    openSandboxLibraries(state);
    return 0;
}

int collectAll(lua_State* state)
{
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

struct Registration {
    void* vm;
    const std::string* name;
    lua_CFunction thunk; // none: the global is removed
};

// Sets the global of the name to a closure of the thunk over the VM and the name, or to nil.
int bindGlobal(lua_State* state)
{
    auto& registration = *static_cast<Registration*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    lua_pushlstring(state, registration.name->data(), registration.name->size());
    if (registration.thunk) {
        lua_pushlightuserdata(state, registration.vm);
        lua_pushvalue(state, 1);
        lua_pushcclosure(state, registration.thunk, 2);
    } else {
        lua_pushnil(state);
    }
    lua_rawset(state, LUA_GLOBALSINDEX);
    return 0;
}

} // namespace

// Instructions are counted from the outermost run on; a code run that calls back into the
// host, which runs code again, spends the same budget.
class LUAVM::RunScope {
public:
    explicit RunScope(LUAVM& vm)
        : FVM(vm)
    {
        FVM.enterRun();
    }
    ~RunScope() { FVM.leaveRun(); }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    LUAVM& FVM;
};

LUAVM::LUAVM() { create(); }

LUAVM::~LUAVM() { close(); }

void LUAVM::enterRun()
{
    if (FRunDepth++ != 0 || !FState)
        return;
    FInstructionsRun = 0;
    FBreach = nullptr;
    FRunFailed = false;
    FFailuresInRun = 0;
    FRunStartNs = threadCpuNs();
    FRunBaseMemory = FMemoryInUse;
    lua_sethook(FState, &LUAVM::countHook, LUA_MASKCOUNT, HookStep);
}

void LUAVM::leaveRun()
{
    if (--FRunDepth != 0 || !FState)
        return;
    if (FFailuresInRun > MaxLoggedFailures)
        LOG_ERROR(this) << "Further failed Lua pieces of this run, not logged: "
                        << FFailuresInRun - MaxLoggedFailures;
    // A run leaves nothing alive (its environment goes with it), but its garbage would fill the
    // state for the next ones: Lua 5.1 collects only as it allocates, and not at all once an
    // allocation fails.
    if (FRunFailed || FMemoryInUse > std::min(FCollectedMemory, FRunBaseMemory) + GarbageSlack)
        collectGarbage();
}

void LUAVM::create()
{
    FMemoryInUse = 0;
    FState = lua_newstate(&LUAVM::allocate, this);
    if (!FState) {
        LOG_ERROR(this) << "Could not create the Lua state";
        return;
    }
    lua_atpanic(FState, &LUAVM::panic);
    if (!protectedCall(&openLibraries, nullptr)) {
        LOG_ERROR(this) << "Could not open the Lua libraries";
        close();
        return;
    }
    lua_sethook(FState, &LUAVM::countHook, LUA_MASKCOUNT, HookStep);
    FCollectedMemory = FMemoryInUse;
}

bool LUAVM::protectedCall(int (*function)(lua_State*), void* data)
{
    const int top = lua_gettop(FState);
    const int status = lua_cpcall(FState, function, data);
    lua_settop(FState, top);
    return status == 0;
}

void LUAVM::close()
{
    if (FState)
        lua_close(FState);
    FState = nullptr;
    FCallbacks.clear();
}

void LUAVM::reset()
{
    close();
    create();
}

void* LUAVM::allocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    auto* vm = static_cast<LUAVM*>(user);
    if (newSize == 0) {
        if (block) {
            vm->FMemoryInUse -= capacityOf(block);
            ::operator delete(blockOf(block));
        }
        return nullptr;
    }
    if (block && capacityOf(block) >= newSize) {
        // A big block that shrank to half or less moves, so that a stack or a buffer that grew
        // once does not hold its top size for the rest of the state's life. Lua takes a failed
        // shrink for a memory error: when no smaller block comes, the old one stays.
        const size_t capacity = capacityOf(block);
        if (capacity < ShrinkBlockBytes || newSize > capacity / 2)
            return block;
        void* fresh = ::operator new(newSize + HeaderSize, std::nothrow);
        if (!fresh)
            return block;
        void* data = static_cast<char*>(fresh) + HeaderSize;
        capacityOf(data) = newSize;
        std::memcpy(data, block, std::min(oldSize, newSize));
        ::operator delete(blockOf(block));
        vm->FMemoryInUse -= capacity - newSize;
        return data;
    }
    const size_t oldCapacity = block ? capacityOf(block) : 0;
    // Above the limit Lua gets no memory and raises its memory error inside the run.
    if (!vm->FLimitLifted
        && (newSize > vm->FMemoryLimit || vm->FMemoryInUse - oldCapacity + newSize > vm->FMemoryLimit))
        return nullptr;
    // Global new is the allocation layer; its blocks are aligned for any scalar (16 bytes).
    void* fresh = ::operator new(newSize + HeaderSize, std::nothrow);
    if (!fresh)
        return nullptr;
    void* data = static_cast<char*>(fresh) + HeaderSize;
    capacityOf(data) = newSize;
    if (block) {
        std::memcpy(data, block, std::min(oldSize, newSize));
        ::operator delete(blockOf(block));
    }
    vm->FMemoryInUse += newSize - oldCapacity;
    vm->FInstructionsRun += (newSize - oldCapacity) / BytesPerStep;
    // A big block may be the first of many in one instruction: count at the next one. (The
    // main thread's hook; a coroutine's own comes within its current step.)
    if (newSize - oldCapacity >= FineHookMemory / 16 && vm->FRunDepth > 0 && vm->FState)
        lua_sethook(vm->FState, &LUAVM::countHook, LUA_MASKCOUNT, 1);
    return data;
}

void LUAVM::collectGarbage()
{
    // At the limit even the call that starts the collection cannot allocate, and Lua 5.1 never
    // collects on a failed allocation: a state filled once would refuse every later run. No code
    // runs during a collection (the sandbox has no finalizers), so nothing else uses the room.
    FLimitLifted = true;
    (void)protectedCall(&collectAll, nullptr);
    FLimitLifted = false;
    FCollectedMemory = FMemoryInUse;
}

void LUAVM::collectBeforeRun()
{
    // With less than a quarter of the memory left, what earlier runs left could fail this one.
    if (FMemoryInUse > FMemoryLimit - FMemoryLimit / 4 && FMemoryInUse > FCollectedMemory)
        collectGarbage();
}

void LUAVM::collectAfterFailure()
{
    FRunFailed = true;
    collectBeforeRun();
}

bool LUAVM::breached(std::string& result) const
{
    if (FRunDepth == 0 || !FBreach)
        return false;
    result = FBreach;
    return true;
}

void LUAVM::meterThread(lua_State* caller, lua_State* thread)
{
    chargeSteps(caller, CoroutineHookStep);
    lua_sethook(thread, &LUAVM::countHook, LUA_MASKCOUNT, CoroutineHookStep);
}

LUAVM& LUAVM::fromState(lua_State* state)
{
    void* user = nullptr;
    lua_getallocf(state, &user);
    return *static_cast<LUAVM*>(user);
}

void LUAVM::chargeSteps(lua_State* state, uint64_t steps)
{
    LUAVM& vm = fromState(state);
    vm.FInstructionsRun += steps;
    vm.checkLimits(state);
}

bool LUAVM::passLimits()
{
    if (!FBreach) {
        if (FInstructionsRun > FInstructionLimit)
            FBreach = "instruction limit exceeded";
        else if (threadCpuNs() - FRunStartNs > FTimeLimitNs)
            FBreach = "time limit exceeded";
    }
    return FBreach != nullptr;
}

void LUAVM::checkLimits(lua_State* state)
{
    if (!passLimits())
        return;
    // From now on every instruction fails, in whichever nested run or coroutine it is: a hook
    // every HookStep instructions could keep landing in a nested run while the outer loop goes on.
    lua_sethook(state, &LUAVM::countHook, LUA_MASKCOUNT, 1);
    if (state != FState)
        lua_sethook(FState, &LUAVM::countHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "%s", FBreach);
}

int LUAVM::panic(lua_State* state)
{
    std::string text = lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER
        ? std::string(lua_tostring(state, -1))
        : std::string("Lua error outside a protected call");
    throw std::runtime_error(text);
}

bool LUAVM::logsFailure() { return ++FFailuresInRun <= MaxLoggedFailures; }

const char* LUAVM::readSource(lua_State* state, void* data, size_t* size)
{
    auto& reader = *static_cast<std::pair<const std::string*, size_t>*>(data);
    const std::string& source = *reader.first;
    *size = 0;
    if (reader.second >= source.size())
        return nullptr;
    LUAVM& vm = fromState(state);
    const size_t part = std::min(CompilePartBytes, source.size() - reader.second);
    vm.FInstructionsRun += part;
    // The compiler takes the end of its input for the end of the source; loadSource fails it.
    if (vm.FRunDepth > 0 && vm.passLimits())
        return nullptr;
    const char* text = source.data() + reader.second;
    reader.second += part;
    *size = part;
    return text;
}

int LUAVM::loadSource(lua_State* state, const std::string& source)
{
    LUAVM& vm = fromState(state);
    vm.FInstructionsRun += CompileSteps;
    const bool metered = vm.FRunDepth > 0;
    int status = LUA_ERRRUN;
    if (!metered || !vm.passLimits()) {
        std::pair<const std::string*, size_t> reader { &source, 0 };
        status = lua_load(state, &LUAVM::readSource, &reader, nullptr);
        // The last part's work, or a stop in the middle (whatever the compiler made of the
        // part it got).
        if (!metered || !vm.passLimits())
            return status;
        lua_pop(state, 1);
    }
    lua_pushstring(state, vm.FBreach);
    return LUA_ERRRUN;
}

void LUAVM::countHook(lua_State* state, lua_Debug*)
{
    LUAVM& vm = fromState(state);
    const int step = lua_gethookcount(state);
    vm.FInstructionsRun += uint64_t(step);
    vm.checkLimits(state);
    // Only what this run holds beyond its start can be copied over and over; garbage earlier
    // runs left is not.
    const bool big
        = vm.FMemoryInUse > vm.FRunBaseMemory && vm.FMemoryInUse - vm.FRunBaseMemory > FineHookMemory;
    const int next = big ? FineHookStep : state == vm.FState ? HookStep : CoroutineHookStep;
    if (next != step)
        lua_sethook(state, &LUAVM::countHook, LUA_MASKCOUNT, next);
}

bool LUAVM::loadCode(Utils::RandomAccessStream& stream)
{
    if (!FState)
        return false;
    const uint64_t size = stream.size();
    if (size == 0)
        return true;
    if (size == Utils::InvalidPosition || size > FMemoryLimit || !stream.rewind()) {
        LOG_ERROR(this) << "Error loading lua buffer: " << Log::fieldName("Error") << "cannot read the source";
        return false;
    }
    std::string chunk(size_t(size), '\0');
    size_t done = 0;
    while (done < chunk.size()) {
        const uint32_t piece = stream.read(chunk.data() + done, uint32_t(std::min<size_t>(chunk.size() - done, 1u << 20)));
        if (piece == 0)
            break;
        done += piece;
    }
    chunk.resize(done);
    return loadCode(chunk);
}

bool LUAVM::loadCode(const std::string& chunk)
{
    if (!FState)
        return false;
    if (chunk.empty())
        return true;
    LOG_DEBUG(this) << "Loading lua source.";
    // Compiled chunks are refused: Lua 5.1 runs byte code without checking it.
    if (chunk[0] == LUA_SIGNATURE[0]) {
        LOG_ERROR(this) << "Error loading lua buffer: " << Log::fieldName("Error")
                        << "compiled chunks are not loaded";
        return false;
    }
    const RunScope scope(*this);
    collectBeforeRun();
    ChunkRun run;
    run.chunk = &chunk;
    if (!protectedCall(&runChunk, &run)) {
        run.stage = rsRun;
        run.message = "not enough memory";
    }
    if (run.stage == rsDone)
        return true;
    LOG_ERROR(this) << (run.stage == rsCompile ? "Error loading lua buffer: "
                                               : "Error executing lua buffer: ")
                    << Log::fieldName("Error") << loggedExcerpt(run.message);
    collectAfterFailure();
    return false;
}

bool LUAVM::registerFunction(LUACallback* callback, const std::string& name)
{
    if (!FState || FCallbacks.count(name) != 0)
        return false;
    Registration registration { this, &name, &LUAVM::callbackThunk };
    if (!protectedCall(&bindGlobal, &registration))
        return false;
    FCallbacks[name] = callback;
    return true;
}

bool LUAVM::unregisterFunction(const std::string& name)
{
    if (!FState || FCallbacks.erase(name) == 0)
        return false;
    Registration registration { this, &name, nullptr };
    (void)protectedCall(&bindGlobal, &registration);
    return true;
}

int LUAVM::callbackThunk(lua_State* state)
{
    auto* vm = static_cast<LUAVM*>(lua_touserdata(state, lua_upvalueindex(1)));
    size_t nameLength = 0;
    const char* nameText = lua_tolstring(state, lua_upvalueindex(2), &nameLength);
    LUAValue& result = vm->FCallbackResult;
    result = LUAValue();
    // Nothing below may raise a Lua error while C++ objects are alive: a Lua error jumps
    // over their destructors. Reading arguments allocates nothing in Lua.
    try {
        const auto found = vm->FCallbacks.find(std::string(nameText, nameLength));
        if (found != vm->FCallbacks.end() && found->second) {
            std::vector<LUAValue> arguments;
            const int count = lua_gettop(state);
            for (int index = 1; index <= count; ++index) {
                LUAValue value;
                const int type = lua_type(state, index);
                if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(state, index))) {
                    const double number = lua_tonumber(state, index);
                    const double truncated = std::trunc(number);
                    // A NaN or a value beyond 32 bits is no integer.
                    if (std::fabs(number - truncated) < 0.01 && truncated >= double(INT32_MIN)
                        && truncated <= double(INT32_MAX)) {
                        value.FType = lvtInteger;
                        value.FInteger = int32_t(truncated);
                    } else {
                        value.FType = lvtReal;
                        value.FReal = float(number);
                    }
                } else if (type == LUA_TSTRING) {
                    size_t length = 0;
                    const char* text = lua_tolstring(state, index, &length);
                    value.FType = lvtText;
                    value.FText.assign(text, length);
                }
                arguments.push_back(std::move(value));
            }
            result = found->second->call(arguments);
        }
    } catch (const std::exception& error) {
        LOG_ERROR(vm) << "Callback failed: " << error.what();
        result = LUAValue();
    }
    vm->FInstructionsRun += CallbackSteps;
    if (vm->FBreach || vm->FInstructionsRun > vm->FInstructionLimit) {
        vm->checkLimits(state);
        return 0;
    }
    switch (result.FType) {
    case lvtInteger:
        lua_pushnumber(state, result.FInteger);
        break;
    case lvtReal:
        lua_pushnumber(state, result.FReal);
        break;
    case lvtText:
        lua_pushlstring(state, result.FText.data(), result.FText.size());
        break;
    default:
        lua_pushnil(state);
        break;
    }
    return 1;
}

bool LUAVM::oneShotFunction(const std::string& code, std::string& result)
{
    if (!FState)
        return false;
    // The rest of a request that passed a limit fails at once: each further piece would
    // otherwise compile and start before failing, a thousand pieces a thousand times.
    if (breached(result))
        return false;
    const RunScope scope(*this);
    collectBeforeRun();
    const std::string text = "function oneShotFunction()\n" + code + "\nend\n";
    OneShotRun run;
    run.text = &text;
    if (!protectedCall(&runOneShot, &run)) {
        run.stage = rsRun;
        run.status = LUA_ERRMEM;
        run.result = "not enough memory";
    }
    // A text of many failing pieces would otherwise write its code again for each of them.
    if (run.stage == rsCompile || run.stage == rsDefine) {
        if (logsFailure())
            LOG_ERROR(this) << (run.stage == rsCompile ? "Error loading lua buffer "
                                                       : "Error executing lua buffer ")
                            << Log::fieldName("FuncDef") << loggedExcerpt(text) << Log::fieldName("Error")
                            << loggedExcerpt(run.message);
        collectAfterFailure();
        return false;
    }
    result = std::move(run.result);
    if (run.status == 0)
        return true;
    collectAfterFailure();
    if (logsFailure())
        LOG_ERROR(this) << "Lua result " << Log::fieldName("Err") << run.status << Log::fieldName("RetVal")
                        << loggedExcerpt(result) << Log::fieldName("FuncDef") << loggedExcerpt(text);
    return false;
}

bool LUAVM::callFunction(const std::string& name, const std::vector<std::string>& arguments, std::string& result)
{
    if (!FState || breached(result))
        return false;
    const RunScope scope(*this);
    collectBeforeRun();
    FunctionRun run;
    run.name = &name;
    run.arguments = &arguments;
    if (!protectedCall(&runFunction, &run)) {
        run.status = LUA_ERRMEM;
        run.result = "not enough memory";
    }
    result = std::move(run.result);
    if (run.status != 0)
        collectAfterFailure();
    return run.status == 0;
}

void LUAVM::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FState", FState != nullptr);
    dumper.member("FMemoryInUse", uint64_t(FMemoryInUse));
}
