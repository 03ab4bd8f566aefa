-- Helpers for the code in translated texts ("${ }"). Code reads the request's variables
-- through the table Vars and other strings through expand("ID").

-- "1 file", "2 files": the singular when the count is 1.
function plural(count, singular, pluralText)
    if tonumber(count) == 1 then
        return singular
    end
    return pluralText
end

-- A byte count as "512 bytes", "1.5 KB", "3.2 MB", "1.1 GB" or "2.0 TB".
function formatSize(bytes)
    local value = tonumber(bytes)
    if value == nil then
        return tostring(bytes or "")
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

-- A duration in seconds as "h:mm:ss", or "m:ss" below an hour.
function formatDuration(seconds)
    local total = math.floor(tonumber(seconds) or 0)
    local hours = math.floor(total / 3600)
    local minutes = math.floor(total / 60) % 60
    if hours > 0 then
        return string.format("%d:%02d:%02d", hours, minutes, total % 60)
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
