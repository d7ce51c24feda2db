-- Wireshark dissector for the show-control link (protocol "cxlink").
--
-- Install: copy cxlink.lua and cxlink_tables.lua into Wireshark's personal
-- Lua plug-in folder (~/.local/lib/wireshark/plugins/), or load it for one
-- run: tshark -X lua_script:tools/wireshark/cxlink.lua -r capture.pcap
--
-- Frames to the server: sync A5 A5 55 AA, length, plug-in, sequence, then
-- the command header (code at 16) and data from 32. Frames from the server:
-- sync, length, sequence, code at 12, data from 28. The codes and fields
-- come from cxlink_tables.lua, written from the decoder rows that cxsim's
-- trace uses, so both show the same values under the same labels.

local script_dir = (debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "")
local tables = dofile(script_dir .. "cxlink_tables.lua")

local SYNC = "\165\165\85\170"
local MIN_FRAME, MAX_FRAME = 16, 8192

local cxlink = Proto("cxlink", "Show-control link")

local f = {
  direction = ProtoField.string("cxlink.direction", "Direction"),
  length = ProtoField.uint32("cxlink.length", "Length"),
  plugin = ProtoField.int32("cxlink.plugin", "Plug-in"),
  seq = ProtoField.uint32("cxlink.seq", "Sequence"),
  code = ProtoField.int32("cxlink.code", "Code"),
  name = ProtoField.string("cxlink.name", "Command"),
  decoded = ProtoField.string("cxlink.decoded", "Fields"),
  request_in = ProtoField.framenum("cxlink.request_in", "Request in frame"),
  response_in = ProtoField.framenum("cxlink.response_in", "Response in frame"),
  time = ProtoField.relative_time("cxlink.time", "Time since request"),
  garbage = ProtoField.bytes("cxlink.garbage", "Bytes outside frames"),
}
local field_list = {}
for _, v in pairs(f) do field_list[#field_list + 1] = v end

-- One filter field per label and value type (cxlink.field.LABEL). Floats
-- are kept as doubles holding the value of their shortest text, so a filter
-- on the text the trace shows matches (a float's own value, 1.1f, is not
-- the double 1.1).
local by_filter = {}
for _, d in ipairs(tables.filters) do
  local pf
  if d.type == "string" then
    pf = ProtoField.string(d.filter, d.label)
  elseif d.type == "double" then
    pf = ProtoField.double(d.filter, d.label)
  else
    pf = ProtoField.int32(d.filter, d.label)
  end
  by_filter[d.filter] = pf
  field_list[#field_list + 1] = pf
end
cxlink.fields = field_list

local ef = {
  bad_length = ProtoExpert.new("cxlink.bad_length", "Frame length outside 16..8192",
                               expert.group.MALFORMED, expert.severity.ERROR),
  garbage = ProtoExpert.new("cxlink.garbage.expert", "Bytes outside frames",
                            expert.group.PROTOCOL, expert.severity.WARN),
  no_request = ProtoExpert.new("cxlink.no_request", "Reply to no request seen",
                               expert.group.SEQUENCE, expert.severity.NOTE),
  short = ProtoExpert.new("cxlink.short", "Frame shorter than its fields",
                          expert.group.MALFORMED, expert.severity.WARN),
}
cxlink.experts = {ef.bad_length, ef.garbage, ef.no_request, ef.short}

cxlink.prefs.port = Pref.uint("TCP port", 6005, "The server's TCP port")

-- ---- rows

local function index_rows(rows)
  local by_code = {}
  for _, row in ipairs(rows) do
    local list = by_code[row.code]
    if not list then list = {}; by_code[row.code] = list end
    list[#list + 1] = row
  end
  return by_code
end
local to_server = index_rows(tables.to_server)
local from_server = index_rows(tables.from_server)
local replies = index_rows(tables.replies)

-- The frame's int32 at offset, 0 past its end (as the decoder reads).
local function i32_at(tvb, base, len, offset)
  if offset + 4 > len then return 0 end
  return tvb(base + offset, 4):le_int()
end

-- The first of the code's rows whose condition holds, else its first row.
local function row_for(by_code, code, tvb, base, len)
  local list = by_code[code]
  if not list then return nil end
  for _, row in ipairs(list) do
    if row.when_offset == 0 or i32_at(tvb, base, len, row.when_offset) == row.when_value then return row end
  end
  return list[1]
end

local function row_name(code)
  local list = to_server[code] or replies[code]
  return list and list[1].name or nil
end

-- ---- values as the decoder writes them

local function reads_back(text, v, single)
  local back = tonumber(text)
  if single then back = Struct.unpack("<f", Struct.pack("<f", back)) end
  return back == v
end

-- A digit string one unit up or down in its last digit; nil when that
-- carries out of its first digit.
local function step_digits(digits, delta)
  local t = {digits:byte(1, -1)}
  for i = #t, 1, -1 do
    local d = t[i] - 48 + delta
    if d >= 0 and d <= 9 then
      t[i] = d + 48
      if t[1] == 48 then return nil end
      return string.char(table.unpack(t))
    end
    t[i] = (d < 0) and 57 or 48
  end
  return nil
end

local function sci_text(sign, digits, e)
  local mantissa = digits:sub(1, 1) .. (#digits > 1 and ("." .. digits:sub(2)) or "")
  return string.format("%s%se%s%02d", sign, mantissa, e < 0 and "-" or "+", math.abs(e))
end

-- The sign, fewest digits and exponent that read back as v. The correctly
-- rounded digits are the closest; where they fall just outside the values
-- that read back as v (next to a power of two, where that range is
-- lopsided), the neighbour in their last digit is the one inside.
local function shortest_digits(v, single)
  for p = 0, 16 do
    local sign, int, frac, exp = string.format("%." .. p .. "e", v):match("^(-?)(%d)%.?(%d*)e([-+]%d+)$")
    local digits, e = int .. frac, tonumber(exp)
    if reads_back(sci_text(sign, digits, e), v, single) then return sign, digits, e end
    for _, delta in ipairs({1, -1}) do
      local near = step_digits(digits, delta)
      if near and reads_back(sci_text(sign, near, e), v, single) then return sign, near, e end
    end
  end
end

-- Shortest text that reads back as the same value, fixed or scientific
-- notation, whichever is shorter (fixed on a tie); a whole number in fixed
-- notation is written out exactly. A NaN shows its sign, as the trace does.
local function number_text(v, single)
  if v ~= v then return (Struct.pack("<d", v):byte(8) >= 128) and "-nan" or "nan" end
  if v == math.huge then return "inf" end
  if v == -math.huge then return "-inf" end
  if v == 0 then return (1 / v < 0) and "-0" or "0" end
  local sign, digits, e = shortest_digits(v, single)
  local sci = sci_text(sign, digits, e)
  local fixed
  if e >= 0 then
    if #digits <= e + 1 then fixed = string.format("%.0f", math.abs(v))
    else fixed = digits:sub(1, e + 1) .. "." .. digits:sub(e + 2) end
  else
    fixed = "0." .. string.rep("0", -e - 1) .. digits
  end
  fixed = sign .. fixed
  return (#sci < #fixed) and sci or fixed
end

local function hidden_control(cp)
  for _, r in ipairs(tables.hidden_controls) do
    if cp >= r.first and cp <= r.last then return true end
  end
  return false
end

-- Quoted, with quotes, backslashes and control characters escaped, and the
-- characters that hide or reorder text as \uHHHH; with escape_high bytes
-- from 0x80 as \xHH instead.
local function quote(s, escape_high)
  local out, i = {}, 1
  while i <= #s do
    local c, b = s:sub(i, i), s:byte(i)
    local n, cp = 1, nil
    if not escape_high and b >= 0xC2 and b <= 0xEF then
      local b1, b2 = s:byte(i + 1) or 0, s:byte(i + 2) or 0
      if b <= 0xDF and b1 >= 0x80 and b1 < 0xC0 then
        n, cp = 2, (b - 0xC0) * 0x40 + (b1 - 0x80)
      elseif b >= 0xE0 and b1 >= 0x80 and b1 < 0xC0 and b2 >= 0x80 and b2 < 0xC0 then
        n, cp = 3, (b - 0xE0) * 0x1000 + (b1 - 0x80) * 0x40 + (b2 - 0x80)
      end
    end
    if c == '"' or c == "\\" then
      out[#out + 1] = "\\" .. c
    elseif b < 32 or b == 127 or (escape_high and b >= 128) then
      out[#out + 1] = string.format("\\x%02x", b)
    elseif cp and hidden_control(cp) then
      out[#out + 1] = string.format("\\u%04x", cp)
      i = i + n - 1
    else
      out[#out + 1] = c
    end
    i = i + 1
  end
  return '"' .. table.concat(out) .. '"'
end

local function utf8_char(cp)
  if cp < 0x80 then return string.char(cp) end
  if cp < 0x800 then return string.char(0xC0 + math.floor(cp / 0x40), 0x80 + cp % 0x40) end
  if cp < 0x10000 then
    return string.char(0xE0 + math.floor(cp / 0x1000), 0x80 + math.floor(cp / 0x40) % 0x40, 0x80 + cp % 0x40)
  end
  return string.char(0xF0 + math.floor(cp / 0x40000), 0x80 + math.floor(cp / 0x1000) % 0x40,
                     0x80 + math.floor(cp / 0x40) % 0x40, 0x80 + cp % 0x40)
end

-- UTF-16LE units as UTF-8, as the decoder converts them: a surrogate pair
-- is one character, any unpaired surrogate becomes U+FFFD on its own.
local function utf16_text(range, n)
  local out = {}
  local i = 0
  while i < n do
    local u = range(2 * i, 2):le_uint()
    local low = (i + 1 < n) and range(2 * i + 2, 2):le_uint() or 0
    if u >= 0xD800 and u <= 0xDBFF and low >= 0xDC00 and low <= 0xDFFF then
      out[#out + 1] = utf8_char(0x10000 + (u - 0xD800) * 0x400 + (low - 0xDC00))
      i = i + 1
    elseif u >= 0xD800 and u <= 0xDFFF then
      out[#out + 1] = utf8_char(0xFFFD)
    else
      out[#out + 1] = utf8_char(u)
    end
    i = i + 1
  end
  return table.concat(out)
end

-- The value of one field and the tree item's range; nil value past the end
-- of the frame is read as zero, as the decoder does.
local function field_value(tvb, base, len, fd)
  local o = fd.offset
  local function avail(n) return o + n <= len end
  if fd.kind == "i16" then
    return avail(2) and tvb(base + o, 2):le_int() or 0, avail(2) and tvb(base + o, 2) or nil
  elseif fd.kind == "i32" then
    return avail(4) and tvb(base + o, 4):le_int() or 0, avail(4) and tvb(base + o, 4) or nil
  elseif fd.kind == "f32" then
    return avail(4) and tvb(base + o, 4):le_float() or 0, avail(4) and tvb(base + o, 4) or nil
  elseif fd.kind == "f64" then
    return avail(8) and tvb(base + o, 8):le_float() or 0, avail(8) and tvb(base + o, 8) or nil
  elseif fd.kind == "text16" then
    local stop = fd.width > 0 and math.min(len, o + fd.width) or len
    local n = 0
    while o + 2 * n + 2 <= stop and tvb(base + o + 2 * n, 2):le_uint() ~= 0 do n = n + 1 end
    if n == 0 then return "", (o < len) and tvb(base + o, 0) or nil end
    return utf16_text(tvb(base + o, 2 * n), n), tvb(base + o, 2 * n)
  else  -- ansi
    local n = 0
    while n < fd.width and o + n < len and tvb(base + o + n, 1):uint() ~= 0 do n = n + 1 end
    if n == 0 then return "", (o < len) and tvb(base + o, 0) or nil end
    return tvb(base + o, n):raw(), tvb(base + o, n)
  end
end

local function value_text(fd, v)
  if fd.kind == "text16" then return quote(v, false) end
  if fd.kind == "ansi" then return quote(v, true) end
  if fd.kind == "f32" or fd.kind == "f64" then return number_text(v, fd.kind == "f32") end
  return string.format("%d", v)
end

-- The value a field's filter compares: a float's shortest text read as a
-- double, a double as it is; a narrow text's bytes from 0x80 as the
-- Latin-1 characters of the same numbers, since the tree holds UTF-8.
local function item_value(fd, v, text)
  if fd.kind == "f32" and v == v and v ~= math.huge and v ~= -math.huge then return tonumber(text) end
  if fd.kind == "ansi" then return (v:gsub("[\128-\255]", function(c) return utf8_char(c:byte()) end)) end
  return v
end

-- ---- conversations

-- Per TCP conversation: which end is the server, and requests waiting for
-- their reply (sequence -> request). Results of the first pass are kept per
-- frame, so later passes show the same matches, and a request shows the
-- frame of its reply.
local conversations = {}
local matched = {}    -- reply "frame:offset" -> its request {code, frame, key, abs, rel}
local responses = {}  -- request "frame:offset" -> frame of its reply

-- The time from one frame to another. Seconds since the capture's start
-- keep nanoseconds, where absolute times (doubles near 1.7e9) do not; a
-- time reference between the two shows as a difference between both.
local function elapsed(from, to)
  local d = to.rel - from.rel
  if math.abs(d - (to.abs - from.abs)) > 1e-6 then d = to.abs - from.abs end
  local s = math.floor(d)
  local ns = math.floor((d - s) * 1e9 + 0.5)
  if ns >= 1000000000 then s, ns = s + 1, ns - 1000000000 end
  return NSTime.new(s, ns)
end

local function endpoints(pinfo)
  return tostring(pinfo.src) .. ":" .. pinfo.src_port, tostring(pinfo.dst) .. ":" .. pinfo.dst_port
end

local function conversation(pinfo)
  local a, b = endpoints(pinfo)
  local key = (a < b) and (a .. "-" .. b) or (b .. "-" .. a)
  local c = conversations[key]
  if not c then c = {pending = {}}; conversations[key] = c end
  return c
end

-- Whether this frame goes to the server: by the port preference, then by
-- what the conversation has shown (a connect request goes to the server),
-- then the lower port is taken as the server's.
local function to_server_side(pinfo, tvb, base, len, conv)
  local port = cxlink.prefs.port
  if port ~= 0 and pinfo.dst_port == port then return true end
  if port ~= 0 and pinfo.src_port == port then return false end
  local src, dst = endpoints(pinfo)
  if conv.server then return conv.server == dst end
  if len >= 20 and tvb(base + 16, 4):le_int() == 240 then
    conv.server = dst
    return true
  end
  return pinfo.dst_port < pinfo.src_port
end

-- ---- one frame

-- The frame's bytes from offset 4 on are at base + offset in tvb; whole is
-- the range from its first sync byte to its end.
local function dissect_frame(tvb, pinfo, root, base, len, whole, conv, toward_server)
  local tree = root:add(cxlink, whole)
  tree:add(f.direction, toward_server and "client>server" or "server>client")
  tree:add_le(f.length, tvb(base + 4, 4))
  local key = pinfo.number .. ":" .. base
  local seq, code, row, name, head
  if toward_server then
    tree:add_le(f.plugin, tvb(base + 8, 4))
    seq = tvb(base + 12, 4):le_uint()
    tree:add_le(f.seq, tvb(base + 12, 4))
    code = i32_at(tvb, base, len, 16)
    if len >= 20 then tree:add_le(f.code, tvb(base + 16, 4)) end
    row = row_for(to_server, code, tvb, base, len)
    name = row and row.name or row_name(code)
    head = 16
    if replies[code] then
      if not pinfo.visited then
        conv.pending[seq] = {code = code, frame = pinfo.number, key = key, abs = pinfo.abs_ts, rel = pinfo.rel_ts}
      end
      if responses[key] then tree:add(f.response_in, responses[key]):set_generated() end
    end
  else
    seq = tvb(base + 8, 4):le_uint()
    tree:add_le(f.seq, tvb(base + 8, 4))
    code = i32_at(tvb, base, len, 12)
    if len >= 16 then tree:add_le(f.code, tvb(base + 12, 4)) end
    head = 28
    if from_server[code] then
      row = row_for(from_server, code, tvb, base, len)
      name = row.name
    else
      if not pinfo.visited then
        local m = conv.pending[seq]
        matched[key] = m or false
        conv.pending[seq] = nil
        if m then responses[m.key] = pinfo.number end
      end
      local m = matched[key]
      if m then
        row = row_for(replies, m.code, tvb, base, len)
        name = "reply to " .. row.name
        tree:add(f.request_in, m.frame):set_generated()
        tree:add(f.time, elapsed(m, {abs = pinfo.abs_ts, rel = pinfo.rel_ts})):set_generated()
      else
        name = "reply to no request"
        tree:add_tvb_expert_info(ef.no_request, whole)
      end
    end
  end
  tree:add(f.name, name or "unknown")
  local parts = {}
  if row then
    for _, fd in ipairs(row.fields) do
      local v, range = field_value(tvb, base, len, fd)
      local text = value_text(fd, v)
      parts[#parts + 1] = fd.label .. "=" .. text
      -- The item reads as the trace does: Wireshark would round doubles
      -- to 15 digits.
      if range then tree:add(by_filter[fd.filter], range, item_value(fd, v, text), fd.label .. ": " .. text)
      else tree:add_tvb_expert_info(ef.short, whole, "no bytes for " .. fd.label) end
    end
  end
  local decoded = table.concat(parts, " ")
  if not row or #row.fields == 0 then decoded = "payload=" .. math.max(0, len - head) end
  tree:add(f.decoded, decoded)
  tree:append_text(string.format(", %s, seq %d, code %d (%s)", toward_server and "to server" or "from server",
                                 seq, code, name or "unknown"))
  return name or ("code " .. code)
end

-- ---- the stream

-- The sync hunt of the library's frame reader: each sync byte in turn, any
-- other bytes before it skipped, so the four are found even with bytes
-- between them. Positions (0-based) of those found from offset on.
local SYNC_BYTES = {"\165", "\165", "\85", "\170"}
local function find_sync(bytes, offset)
  local at, from = {}, offset + 1
  for i = 1, 4 do
    local p = bytes:find(SYNC_BYTES[i], from, true)
    if not p then break end
    at[i] = p - 1
    from = p + 1
  end
  return at
end

local function mark_garbage(root, tvb, offset, n)
  if n <= 0 then return end
  local item = root:add(f.garbage, tvb(offset, n))
  item:add_tvb_expert_info(ef.garbage, tvb(offset, n), n .. " byte(s) outside frames")
end

-- The bytes skipped between a frame's sync bytes.
local function mark_skipped(root, tvb, at)
  for i = 1, 3 do mark_garbage(root, tvb, at[i] + 1, at[i + 1] - at[i] - 1) end
end

function cxlink.dissector(tvb, pinfo, root)
  local total = tvb:len()
  local bytes = tvb:raw()
  local offset = 0
  local names = {}
  local conv = conversation(pinfo)
  local function more(from, n)
    pinfo.desegment_offset = from
    pinfo.desegment_len = n or DESEGMENT_ONE_MORE_SEGMENT
  end
  while offset < total do
    local at = find_sync(bytes, offset)
    local first = at[1] or total
    mark_garbage(root, tvb, offset, first - offset)
    if not at[1] then break end
    -- Frame offset 4 on follows the last sync byte.
    local body = at[4] and at[4] + 1
    if not body or total - body < 4 then more(first); break end
    local len = tvb(body, 4):le_uint()
    if len < MIN_FRAME or len > MAX_FRAME then
      mark_skipped(root, tvb, at)
      local item = root:add(cxlink, tvb(first, body + 4 - first), "Frame head with a bad length")
      item:add_le(f.length, tvb(body, 4))
      item:add_tvb_expert_info(ef.bad_length, tvb(body, 4), "length " .. len .. " outside 16..8192")
      offset = body + 4
    elseif total - body < len - 4 then
      more(first, len - 4 - (total - body))
      break
    else
      mark_skipped(root, tvb, at)
      local base = body - 4
      names[#names + 1] = dissect_frame(tvb, pinfo, root, base, len, tvb(first, base + len - first), conv,
                                        to_server_side(pinfo, tvb, base, len, conv))
      offset = base + len
    end
  end
  if #names > 0 then
    pinfo.cols.protocol = "cxlink"
    pinfo.cols.info = table.concat(names, ", ")
  end
  return total
end

local function heuristic(tvb, pinfo, root)
  if tvb:len() < 8 or tvb:raw(0, 4) ~= SYNC then return false end
  local len = tvb(4, 4):le_uint()
  if len < MIN_FRAME or len > MAX_FRAME then return false end
  pinfo.conversation = cxlink
  cxlink.dissector(tvb, pinfo, root)
  return true
end

local registered_port = 0
function cxlink.prefs_changed()
  local tcp = DissectorTable.get("tcp.port")
  if registered_port ~= 0 then tcp:remove(registered_port, cxlink) end
  registered_port = cxlink.prefs.port
  if registered_port ~= 0 then tcp:add(registered_port, cxlink) end
end

function cxlink.init()
  conversations = {}
  matched = {}
  responses = {}
end

DissectorTable.get("tcp.port"):add(cxlink.prefs.port, cxlink)
registered_port = cxlink.prefs.port
cxlink:register_heuristic("tcp", heuristic)
