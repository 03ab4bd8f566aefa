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

size_t& capacityOf(void* data) { return *reinterpret_cast<size_t*>(static_cast<char*>(data) - HeaderSize); }

void* blockOf(void* data) { return static_cast<char*>(data) - HeaderSize; }

uint64_t threadCpuNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

std::string topText(lua_State* state)
{
    const int type = lua_type(state, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return {};
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    return std::string(text, length);
}

} // namespace

// Instructions are counted from the outermost run on; a code run that calls back into the
// host, which runs code again, spends the same budget.
class LUAVM::RunScope {
public:
    explicit RunScope(LUAVM& vm)
        : FVM(vm)
    {
        if (FVM.FRunDepth++ == 0 && FVM.FState) {
            FVM.FInstructionsRun = 0;
            FVM.FBreach = nullptr;
            FVM.FRunStartNs = threadCpuNs();
            lua_sethook(FVM.FState, &LUAVM::countHook, LUA_MASKCOUNT, HookStep);
        }
    }
    ~RunScope()
    {
        if (--FVM.FRunDepth == 0 && FVM.FState)
            FVM.collectAfterRun();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    LUAVM& FVM;
};

LUAVM::LUAVM() { create(); }

LUAVM::~LUAVM() { close(); }

void LUAVM::create()
{
    FMemoryInUse = 0;
    FState = lua_newstate(&LUAVM::allocate, this);
    if (!FState) {
        LOG_ERROR(this) << "Could not create the Lua state";
        return;
    }
    lua_atpanic(FState, &LUAVM::panic);
    openSandboxLibraries(FState);
    lua_sethook(FState, &LUAVM::countHook, LUA_MASKCOUNT, HookStep);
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
    if (block && capacityOf(block) >= newSize)
        return block; // blocks never shrink
    const size_t oldCapacity = block ? capacityOf(block) : 0;
    // Above the limit Lua gets no memory and raises its memory error inside the run.
    if (newSize > vm->FMemoryLimit || vm->FMemoryInUse - oldCapacity + newSize > vm->FMemoryLimit)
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

void LUAVM::collectAfterFailure()
{
    // A run that failed for lack of memory leaves its garbage behind, and Lua 5.1 collects
    // only as it allocates: without this the next run could not even be compiled.
    lua_gc(FState, LUA_GCCOLLECT, 0);
}

void LUAVM::collectAfterRun()
{
    // A run leaves nothing alive (its environment goes with it), but its garbage may fill the
    // state; the few values the next run pushes outside a protected call must find room.
    if (FMemoryInUse > FMemoryLimit / 2)
        lua_gc(FState, LUA_GCCOLLECT, 0);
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

void LUAVM::checkLimits(lua_State* state)
{
    if (!FBreach) {
        if (FInstructionsRun > FInstructionLimit)
            FBreach = "instruction limit exceeded";
        else if (threadCpuNs() - FRunStartNs > FTimeLimitNs)
            FBreach = "time limit exceeded";
    }
    if (!FBreach)
        return;
    // From now on every instruction fails, in whichever nested run or coroutine it is: a hook
    // every HookStep instructions could keep landing in a nested run while the outer loop goes on.
    lua_sethook(state, &LUAVM::countHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "%s", FBreach);
}

int LUAVM::panic(lua_State* state)
{
    std::string text = lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER
        ? std::string(lua_tostring(state, -1))
        : std::string("Lua error outside a protected call");
    throw std::runtime_error(text);
}

void LUAVM::countHook(lua_State* state, lua_Debug*)
{
    LUAVM& vm = fromState(state);
    const int step = lua_gethookcount(state);
    vm.FInstructionsRun += uint64_t(step);
    vm.checkLimits(state);
    const int next = vm.FMemoryInUse > FineHookMemory ? FineHookStep : HookStep;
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
    const RunScope scope(*this);
    const int top = lua_gettop(FState);
    if (luaL_loadbuffer(FState, chunk.data(), chunk.size(), nullptr) != 0) {
        LOG_ERROR(this) << "Error loading lua buffer: " << Log::fieldName("Error") << topText(FState);
        lua_settop(FState, top);
        collectAfterFailure();
        return false;
    }
    if (lua_pcall(FState, 0, 0, 0) != 0) {
        LOG_ERROR(this) << "Error executing lua buffer: " << Log::fieldName("Error") << topText(FState);
        lua_settop(FState, top);
        collectAfterFailure();
        return false;
    }
    lua_settop(FState, top);
    return true;
}

bool LUAVM::registerFunction(LUACallback* callback, const std::string& name)
{
    if (!FState || FCallbacks.count(name) != 0)
        return false;
    FCallbacks[name] = callback;
    lua_pushlightuserdata(FState, this);
    lua_pushlstring(FState, name.data(), name.size());
    lua_pushcclosure(FState, &LUAVM::callbackThunk, 2);
    lua_setfield(FState, LUA_GLOBALSINDEX, name.c_str());
    return true;
}

bool LUAVM::unregisterFunction(const std::string& name)
{
    if (!FState || FCallbacks.erase(name) == 0)
        return false;
    lua_pushnil(FState);
    lua_setfield(FState, LUA_GLOBALSINDEX, name.c_str());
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
    const RunScope scope(*this);
    const int top = lua_gettop(FState);
    const std::string text = "function oneShotFunction()\n" + code + "\nend\n";
    if (luaL_loadbuffer(FState, text.data(), text.size(), nullptr) != 0) {
        LOG_ERROR(this) << "Error loading lua buffer " << Log::fieldName("FuncDef") << text;
        lua_settop(FState, top);
        collectAfterFailure();
        return false;
    }
    // The chunk defines the function in an environment of its own, which the function keeps.
    pushEnvironmentRunner(FState);
    lua_insert(FState, -2);
    if (lua_pcall(FState, 1, 1, 0) != 0) {
        LOG_ERROR(this) << "Error executing lua buffer " << Log::fieldName("FuncDef") << text;
        lua_settop(FState, top);
        collectAfterFailure();
        return false;
    }
    lua_pushliteral(FState, "oneShotFunction");
    lua_rawget(FState, -2);
    lua_remove(FState, -2);
    const int status = lua_pcall(FState, 0, 1, 0);
    result = topText(FState);
    lua_settop(FState, top);
    if (status != 0)
        collectAfterFailure();
    if (status != 0)
        LOG_ERROR(this) << "Lua result " << Log::fieldName("Err") << status << Log::fieldName("RetVal") << result
                        << Log::fieldName("FuncDef") << text;
    return status == 0;
}

bool LUAVM::callFunction(const std::string& name, const std::vector<std::string>& arguments, std::string& result)
{
    if (!FState)
        return false;
    const RunScope scope(*this);
    const int top = lua_gettop(FState);
    lua_getfield(FState, LUA_GLOBALSINDEX, name.c_str());
    for (const std::string& argument : arguments)
        lua_pushlstring(FState, argument.data(), argument.size());
    const int status = lua_pcall(FState, int(arguments.size()), 1, 0);
    result = topText(FState);
    lua_settop(FState, top);
    if (status != 0)
        collectAfterFailure();
    return status == 0;
}

void LUAVM::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FState", FState != nullptr);
    dumper.member("FMemoryInUse", uint64_t(FMemoryInUse));
}
