-- Helpers for the code in translated texts ("${ }"). Code reads the request's variables
-- through the table Vars and other strings through expand("ID").

-- "1 file", "2 files": the singular when the count is 1.
function plural(count, singular, pluralText)
    if tonumber(count) == 1 then
        return singular
    end
    return pluralText
end

-- Whether the number is one a count can be: not NaN, not infinite, not below 0.
local function isCount(value)
    return value == value and value >= 0 and value < math.huge
end

-- A byte count as "512 bytes", "1.5 KB", "3.2 MB", "1.1 GB" or "2.0 TB"; a value that is no
-- count as written ("-5", "inf"), and "0 bytes" for one that is not a number at all (NaN).
function formatSize(bytes)
    local value = tonumber(bytes)
    if value == nil then
        return tostring(bytes or "")
    end
    if value ~= value then
        return "0 bytes"
    end
    if not isCount(value) then
        return tostring(bytes)
    end
    if value < 1024 then
        return string.format("%d %s", value, plural(value, "byte", "bytes"))
    end
    local units = { "KB", "MB", "GB", "TB", "PB" }
    local unit = 0
    repeat
        value = value / 1024
        unit = unit + 1
    until value < 1024 or unit == #units
    return string.format("%.1f %s", value, units[unit])
end

-- A duration in seconds as "h:mm:ss", or "m:ss" below an hour; "0:00" for a value that is no
-- duration (negative, infinite, not a number).
function formatDuration(seconds)
    local value = tonumber(seconds) or 0
    if not isCount(value) then
        value = 0
    end
    local total = math.floor(value)
    local hours = math.floor(total / 3600)
    local minutes = math.floor(total / 60) % 60
    if hours > 0 then
        return string.format("%.0f:%02d:%02d", hours, minutes, total % 60)
    end
    return string.format("%d:%02d", minutes, total % 60)
end

-- The value when it is set, else the fallback text.
function orElse(value, fallback)
    if value == nil or value == "" then
        return fallback
    end
    return value
end
