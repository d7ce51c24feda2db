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
  garbage = ProtoField.bytes("cxlink.garbage", "Bytes outside frames"),
}
local field_list = {}
for _, v in pairs(f) do field_list[#field_list + 1] = v end

-- One filter field per label and value type (cxlink.field.LABEL).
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

-- Shortest text that reads back as the same value, fixed or scientific
-- notation, whichever is shorter (fixed on a tie).
local function number_text(v, single)
  if v ~= v then return "nan" end
  if v == math.huge then return "inf" end
  if v == -math.huge then return "-inf" end
  if v == 0 then return (1 / v < 0) and "-0" or "0" end
  local sci
  for p = 0, 16 do
    sci = string.format("%." .. p .. "e", v)
    local back = tonumber(sci)
    if single then back = Struct.unpack("<f", Struct.pack("<f", back)) end
    if back == v then break end
  end
  local sign, int, frac, exp = sci:match("^(-?)(%d)%.?(%d*)e([-+]%d+)$")
  local digits, e = int .. frac, tonumber(exp)
  local fixed
  if e >= 0 then
    if #digits <= e + 1 then fixed = digits .. string.rep("0", e + 1 - #digits)
    else fixed = digits:sub(1, e + 1) .. "." .. digits:sub(e + 2) end
  else
    fixed = "0." .. string.rep("0", -e - 1) .. digits
  end
  fixed = sign .. fixed
  return (#sci < #fixed) and sci or fixed
end

-- Quoted, with quotes, backslashes and control characters escaped; with
-- escape_high bytes from 0x80 too.
local function quote(s, escape_high)
  return '"' .. s:gsub('[%c"\\\128-\255]', function(c)
    local b = c:byte()
    if c == '"' or c == "\\" then return "\\" .. c end
    if b < 32 or b == 127 or (escape_high and b >= 128) then return string.format("\\x%02x", b) end
    return c
  end) .. '"'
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
    return tvb(base + o, 2 * n):le_ustring(), tvb(base + o, 2 * n)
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

-- ---- conversations

-- Per TCP conversation: which end is the server, and requests waiting for
-- their reply (sequence -> code). Results of the first pass are kept per
-- frame, so a second pass shows the same matches.
local conversations = {}
local matched = {}  -- "frame:offset" -> {code, request frame}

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

-- Whether this segment goes to the server: by the port preference, then by
-- what the conversation has shown (a connect request goes to the server),
-- then the lower port is taken as the server's.
local function to_server_side(pinfo, tvb, offset, conv)
  local port = cxlink.prefs.port
  if port ~= 0 and pinfo.dst_port == port then return true end
  if port ~= 0 and pinfo.src_port == port then return false end
  local src, dst = endpoints(pinfo)
  if conv.server then return conv.server == dst end
  if tvb:len() - offset >= 20 and tvb(offset + 16, 4):le_int() == 240 then
    conv.server = dst
    return true
  end
  return pinfo.dst_port < pinfo.src_port
end

-- ---- one frame

local function dissect_frame(tvb, pinfo, root, base, len, conv, toward_server)
  local tree = root:add(cxlink, tvb(base, len))
  tree:add(f.direction, toward_server and "client>server" or "server>client")
  tree:add_le(f.length, tvb(base + 4, 4))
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
    if not pinfo.visited and replies[code] then conv.pending[seq] = {code = code, frame = pinfo.number} end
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
      local key = pinfo.number .. ":" .. base
      if not pinfo.visited then
        matched[key] = conv.pending[seq] or false
        conv.pending[seq] = nil
      end
      local m = matched[key]
      if m then
        row = row_for(replies, m.code, tvb, base, len)
        name = "reply to " .. row.name
        tree:add(f.request_in, m.frame)
      else
        name = "reply to no request"
        tree:add_tvb_expert_info(ef.no_request, tvb(base, len))
      end
    end
  end
  tree:add(f.name, name or "unknown")
  local parts = {}
  if row then
    for _, fd in ipairs(row.fields) do
      local v, range = field_value(tvb, base, len, fd)
      parts[#parts + 1] = fd.label .. "=" .. value_text(fd, v)
      if range then tree:add(by_filter[fd.filter], range, v)
      else tree:add_tvb_expert_info(ef.short, tvb(base, len), "no bytes for " .. fd.label) end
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

local function find_sync(tvb, from)
  local bytes = tvb:raw(from)
  local at = bytes:find(SYNC, 1, true)
  if at then return from + at - 1 end
  -- A sync word may start in the last bytes and end in the next segment.
  for keep = 3, 1, -1 do
    if #bytes >= keep and SYNC:sub(1, keep) == bytes:sub(-keep) then return tvb:len() - keep, true end
  end
  return nil
end

function cxlink.dissector(tvb, pinfo, root)
  local total = tvb:len()
  local offset = 0
  local names = {}
  local conv = conversation(pinfo)
  while offset < total do
    local at, partial = find_sync(tvb, offset)
    if at ~= offset then
      local stop = at or total
      if stop > offset then
        local item = root:add(f.garbage, tvb(offset, stop - offset))
        item:add_tvb_expert_info(ef.garbage, tvb(offset, stop - offset),
                                 (stop - offset) .. " byte(s) outside frames")
      end
      if not at then break end
      offset = at
      if partial then
        pinfo.desegment_offset = offset
        pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
        break
      end
    end
    if total - offset < 8 then
      pinfo.desegment_offset = offset
      pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
      break
    end
    local len = tvb(offset + 4, 4):le_uint()
    if len < MIN_FRAME or len > MAX_FRAME then
      local item = root:add(cxlink, tvb(offset, 8), "Frame head with a bad length")
      item:add_le(f.length, tvb(offset + 4, 4))
      item:add_tvb_expert_info(ef.bad_length, tvb(offset + 4, 4), "length " .. len .. " outside 16..8192")
      offset = offset + 8
    elseif total - offset < len then
      pinfo.desegment_offset = offset
      pinfo.desegment_len = len - (total - offset)
      break
    else
      names[#names + 1] = dissect_frame(tvb, pinfo, root, offset, len, conv, to_server_side(pinfo, tvb, offset, conv))
      offset = offset + len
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
end

DissectorTable.get("tcp.port"):add(cxlink.prefs.port, cxlink)
registered_port = cxlink.prefs.port
cxlink:register_heuristic("tcp", heuristic)
