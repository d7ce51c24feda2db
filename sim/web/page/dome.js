// The live dome page: follows /events, reloads /state.json and the picture
// when they change. The objects table sorts and filters; pointing at an
// object, on the dome or in the table, shows it, and a click pins it. The
// page only watches: it asks for nothing but its files and documents.
"use strict";

const $ = (id) => document.getElementById(id);
// Picture sizes asked of the server: the smallest that covers the picture's
// device pixels, so that a few drawings serve every window.
const PICTURE_SIZES = [512, 1024, 2048];
const MAX_ZOOM = 8;
const MAX_TAGS = 400;
const WIDE = window.matchMedia("(min-width: 900px)");   // the picture beside the tables (dome.css)
const COARSE = window.matchMedia("(pointer: coarse)");  // a finger: larger targets
const INK = {
  tag: "#e4e9f2", halo: "rgba(2,4,8,.9)", accent: "#7fb3ff", below: "#ff9a7a", compass: "#b4bfd2",
  tick: "rgba(200,210,230,.45)", front: "#ffc440",
};
const FONT = '"DejaVu Sans", sans-serif';
const BEARINGS = { 0: "front", 90: "right", 180: "back", 270: "left" };

let state = null;      // the last /state.json
let pinned = null;     // the object clicked, kept until clicked again
let hovered = null;    // the object under the pointer
let sortBy = { key: "number", dir: 1 };
const view = { zoom: 1, cx: 0.5, cy: 0.5 };  // the picture point at the frame's centre, 0..1
let frameSide = 0, gutter = 0, pictureSide = 0;  // CSS pixels
let shownState = -1, shownSize = 0;  // the picture shown
let wantedState = 0;   // latest state count announced
let wantedTrace = 0;
let loadedTrace = -1, loadedState = -1;
let jsonBusy = false, pictureBusy = false;

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}

function isNumber(v) {
  return typeof v === "number" && isFinite(v);
}

function fixed(v, digits) {
  return isNumber(v) ? v.toFixed(digits) : "";
}

// Azimuth from 0 up to 360, as the library takes it; the state gives atan2's -180..180.
function azimuth360(a) {
  if (!isNumber(a)) return null;
  const t = a % 360;
  return t < 0 ? t + 360 : t;
}

function azimuthText(a, digits) {
  const v = azimuth360(a);
  if (v === null) return "";
  const text = v.toFixed(digits);
  return Number(text) >= 360 ? (0).toFixed(digits) : text;
}

function below(o) {
  return isNumber(o.elevation) && o.elevation < 0;
}

function triple(t) {
  return t ? t.map((p) => fixed(p, 0)).join(" ") : "not set";
}

function objectText(o) {
  return o.text || o.media || o.file || "";
}

function objectByNumber(number) {
  return state ? state.objects.find((o) => o.number === number) ?? null : null;
}

function fill(tbody, rows) {
  tbody.replaceChildren(...rows);
}

function row(cells) {
  const tr = el("tr");
  for (const c of cells) {
    if (Array.isArray(c)) tr.appendChild(el("td", c[0], c[1]));
    else tr.appendChild(el("td", c));
  }
  return tr;
}

function swatch(colour) {
  const span = el("span");
  if (!colour) return span;
  const [r, g, b] = colour.map((p) => Math.round(Math.max(0, Math.min(100, p)) * 2.55));
  const box = el("span", null, "swatch");
  box.style.background = `rgb(${r},${g},${b})`;
  span.append(box, el("span", colour.map((p) => fixed(p, 0)).join(" "), "swatch-text"));
  span.title = colour.map((p) => fixed(p, 0)).join(" ");
  return span;
}

// A text that may break after the separators of a path, as well as at spaces.
function breakable(text) {
  const span = el("span");
  for (const part of text.split(/(?<=[\\/])/)) span.append(part, el("wbr"));
  return span;
}

function elevationCell(o) {
  const span = el("span");
  if (below(o)) span.append(el("span", "▾ ", "below-mark"));
  span.append(fixed(o.elevation, 1));
  return span;
}

// The objects table: one entry per column, for its head, its cells and its order.
const COLUMNS = [
  { key: "number", title: "#", name: "number", num: true, value: (o) => o.number },
  { key: "kind", title: "kind", name: "kind", value: (o) => o.kind },
  { key: "azimuth", title: "az °", name: "azimuth", num: true, value: (o) => azimuth360(o.azimuth),
    show: (o) => azimuthText(o.azimuth, 1) },
  { key: "elevation", title: "el °", name: "elevation", num: true, value: (o) => o.elevation, show: elevationCell },
  { key: "colour", title: "colour", name: "colour", value: (o) => o.colour, show: (o) => swatch(o.colour) },
  { key: "intensity", title: "intensity", name: "intensity", num: true, wide: true, value: (o) => o.intensity,
    show: (o) => fixed(o.intensity, 0) },
  { key: "attachedTo", title: "attached to", name: "what it is attached to", num: true, wide: true,
    value: (o) => o.attachedTo },
  { key: "text", title: "file or text", name: "file or text", long: true, value: (o) => objectText(o) || null,
    show: (o) => breakable(objectText(o)) },
];

function missing(v) {
  return v === null || v === undefined || v === "";
}

function compare(a, b) {
  if (Array.isArray(a)) {
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return a[i] - b[i];
    return 0;
  }
  if (typeof a === "string") return a.localeCompare(b, undefined, { numeric: true, sensitivity: "base" });
  return a - b;
}

// In the chosen column's order, missing values last either way, ties by number.
function sorted(objects) {
  const column = COLUMNS.find((c) => c.key === sortBy.key);
  return objects
    .map((o) => ({ o, v: column.value(o) }))
    .sort((x, y) => {
      const xm = missing(x.v), ym = missing(y.v);
      if (xm !== ym) return xm ? 1 : -1;
      return (xm ? 0 : compare(x.v, y.v) * sortBy.dir) || x.o.number - y.o.number;
    })
    .map((e) => e.o);
}

// Every word typed appears in the object's number, kind, texts or body; and the kind chosen.
function matches(o) {
  const kind = $("kind-filter").value;
  if (kind && o.kind !== kind) return false;
  const words = $("object-filter").value.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return true;
  const text = [o.number, o.kind, o.text, o.media, o.file, o.font, o.attachedTo ?? ""].join(" ").toLowerCase();
  return words.every((w) => text.includes(w));
}

function renderHead() {
  const tr = $("objects").tHead.rows[0];
  tr.replaceChildren(...COLUMNS.map((c) => {
    const th = el("th", null, [c.num ? "num" : "", c.wide ? "wide-only" : ""].join(" ").trim());
    const button = el("button", c.title);
    button.type = "button";
    button.dataset.key = c.key;
    button.title = "sort by " + c.name;
    th.appendChild(button);
    if (c.key === sortBy.key) th.setAttribute("aria-sort", sortBy.dir > 0 ? "ascending" : "descending");
    return th;
  }));
}

// Rows are kept by object and their cells changed only when their values
// do: a click or a hover on a row is not lost to the next update.
const rows = new Map();  // number → { tr, cells, marks }
let detailRow = null;

function objectRow(o) {
  let r = rows.get(o.number);
  if (!r) {
    const tr = el("tr");
    tr.id = "object-" + o.number;
    tr.dataset.number = o.number;
    tr.tabIndex = 0;
    const cells = COLUMNS.map((c) => {
      const td = el("td", null, [c.num ? "num" : "", c.long ? "long" : "", c.wide ? "wide-only" : ""].join(" ").trim());
      tr.appendChild(td);
      return td;
    });
    r = { tr, cells, marks: COLUMNS.map(() => undefined) };
    rows.set(o.number, r);
  }
  COLUMNS.forEach((c, i) => {
    const mark = JSON.stringify([c.value(o), below(o)]);
    if (mark === r.marks[i]) return;
    r.marks[i] = mark;
    const content = c.show ? c.show(o) : c.value(o);
    if (content instanceof Node) r.cells[i].replaceChildren(content);
    else r.cells[i].textContent = missing(content) ? "" : String(content);
  });
  r.tr.classList.toggle("below", below(o));
  r.tr.title = below(o) ? "below the horizon: not drawn on the dome" : "";
  markRow(r.tr, o.number);
  return r.tr;
}

function markRow(tr, number) {
  tr.classList.toggle("hot", number === hovered && number !== pinned);
  tr.classList.toggle("pinned", number === pinned);
  tr.setAttribute("aria-selected", number === pinned ? "true" : "false");
}

function renderObjects() {
  if (!state) return;
  const present = new Set(state.objects.map((o) => o.number));
  for (const number of rows.keys()) if (!present.has(number)) rows.delete(number);
  const shown = sorted(state.objects.filter(matches));
  const list = [];
  for (const o of shown) {
    list.push(objectRow(o));
    if (o.number === pinned) {
      if (!detailRow) {
        detailRow = el("tr", null, "detail");
        detailRow.appendChild(el("td"));
        detailRow.cells[0].colSpan = COLUMNS.length;
      }
      const text = describe(o);
      if (detailRow.cells[0].textContent !== text) detailRow.cells[0].textContent = text;
      list.push(detailRow);
    }
  }
  if (!list.length) {
    const note = el("tr", null, "empty-note");
    note.appendChild(el("td", state.objects.length ? "no object matches the filter" : "no objects yet"));
    note.cells[0].colSpan = COLUMNS.length;
    list.push(note);
  }
  const tbody = $("objects").tBodies[0];
  const same = list.length === tbody.children.length && list.every((tr, i) => tbody.children[i] === tr);
  if (!same) fill(tbody, list);
  const total = state.objects.length;
  $("object-count").textContent = shown.length === total ? `(${total})` : `(${shown.length} of ${total})`;
}

function renderSide() {
  fill($("clients").tBodies[0], state.clients.map((c) => row([[c.plugin, "num"], c.name])));
  const s = state, obs = s.observer, show = s.show;
  const pairs = [
    ["sky date", `${s.sky.utc}  (JD ${fixed(s.sky.julianDate, 5)})`],
    ["observer", `${fixed(obs.latitude, 4)}°, ${fixed(obs.longitude, 4)}°, UTC${obs.timeZone >= 0 ? "+" : ""}${obs.timeZone} h`],
    ["observer on", obs.onEarth ? "Earth" : "object " + obs.body],
    ["show", show.name ? `${show.name} (${show.state})` : show.state],
    ["scene", `colour ${triple(s.scene.colour)}, intensity ${s.scene.intensity ?? "not set"}`],
  ];
  fill($("scene").tBodies[0], pairs.map(([k, v]) => { const tr = el("tr"); tr.append(el("th", k), el("td", v)); return tr; }));
  fill($("players").tBodies[0], state.players.map((p) =>
    row([p.media, p.state, [p.file, "long"], [fixed(p.intensity, 0), "num"], [fixed(p.rate, 2), "num"]])));
  $("counters").textContent = `frames ${s.framesReceived} · clients ${s.clients.length}`;
}

function renderTrace() {
  const words = $("filter").value.toLowerCase().split(/\s+/).filter(Boolean);
  const items = [];
  for (const f of state.trace) {
    const text = f.text.toLowerCase();
    if (!words.every((w) => text.includes(w))) continue;
    const li = el("li", f.text);
    li.value = f.n;
    items.push(li);
  }
  $("frames").replaceChildren(...items);
  $("trace-count").textContent = `(newest first, ${state.trace.length} kept)`;
}

function describe(o) {
  const lines = [];
  if (isNumber(o.azimuth)) lines.push(`azimuth ${azimuthText(o.azimuth, 2)}°, elevation ${fixed(o.elevation, 2)}°`);
  else lines.push("direction not known (cxsim was built without the view)");
  if (below(o)) lines.push("below the horizon: not drawn");
  lines.push(`colour ${triple(o.colour)}, intensity ${o.intensity ?? "not set"}`);
  if (o.attachedTo !== null && o.attachedTo !== undefined) lines.push(`attached to ${o.attachedTo}`);
  if (objectText(o)) lines.push(objectText(o));
  return lines.join("\n");
}

// The box under the picture: the pinned object, else the one pointed at.
function renderDetails() {
  const box = $("details");
  const number = pinned ?? hovered;
  box.classList.toggle("selected", number !== null);
  if (number === null) {
    box.replaceChildren(el("div", "Point at an object on the dome or in the table to see it here; click or tap to pin it.", "hint"));
    return;
  }
  const o = objectByNumber(number);
  const title = el("div", null, "title");
  title.append(el("span", o ? `object ${number}: ${o.kind}` : `object ${number}`));
  if (number === pinned) {
    title.append(el("span", "pinned", "hint"));
    const unpin = el("button", "unpin");
    unpin.type = "button";
    unpin.addEventListener("click", () => pin(null));
    title.append(unpin);
  }
  box.replaceChildren(title, el("div", o ? describe(o) : "no longer in the show", "lines"));
}

function pin(number, reveal = false) {
  pinned = number === pinned ? null : number;
  // A finger leaves no hover to end: what was under it goes with the pin.
  if (pinned === null) hovered = null;
  renderObjects();
  renderDetails();
  drawOverlay();
  const tr = pinned !== null && $("object-" + pinned);
  // Beside the picture the table follows a pick on the dome; on one column
  // the details under the picture already show it.
  if (tr && reveal && WIDE.matches) tr.scrollIntoView({ block: "nearest" });
}

function hover(number) {
  if (number === hovered) return;
  hovered = number;
  for (const r of rows.values()) markRow(r.tr, Number(r.tr.dataset.number));
  renderDetails();
  drawOverlay();
}

// --- The picture: its place in the frame, zoom and pan, the marks drawn over it.

// Frame pixels of a picture point (0..1), and back.
function toFrame(u, v) {
  const s = pictureSide * view.zoom;
  return [frameSide / 2 + (u - view.cx) * s, frameSide / 2 + (v - view.cy) * s];
}
function toPicture(x, y) {
  const s = pictureSide * view.zoom;
  return [view.cx + (x - frameSide / 2) / s, view.cy + (y - frameSide / 2) / s];
}

// The horizon at azimuth a (degrees) as the dome master draws it: the rim,
// the front (0°) at the bottom, 90° on the right.
function rim(a) {
  const r = (a * Math.PI) / 180;
  return [0.5 + 0.5 * Math.sin(r), 0.5 + 0.5 * Math.cos(r)];
}
function outward(a) {
  const r = (a * Math.PI) / 180;
  return [Math.sin(r), Math.cos(r)];
}

// Where an object is marked on the frame: drawn objects where they are,
// those below the horizon on the rim at their azimuth.
function markOf(o) {
  if (o.dome && o.dome.visible) {
    const at = toFrame(o.dome.x, o.dome.y);
    return { at, hit: at, below: false };
  }
  if (!below(o) || !isNumber(o.azimuth)) return null;
  const at = toFrame(...rim(o.azimuth));
  const [dx, dy] = outward(o.azimuth);
  return { at, hit: [at[0] + 5 * dx, at[1] + 5 * dy], below: true, out: [dx, dy] };
}

function objectAt(x, y) {
  if (!state) return null;
  let best = null, bestDistance = COARSE.matches ? 22 : 14;
  for (const o of state.objects) {
    const m = markOf(o);
    if (!m) continue;
    const d = Math.hypot(m.hit[0] - x, m.hit[1] - y);
    if (d <= bestDistance) { best = o.number; bestDistance = d; }
  }
  return best;
}

function haloText(g, text, x, y, colour) {
  g.lineWidth = 3;
  g.lineJoin = "round";
  g.strokeStyle = INK.halo;
  g.strokeText(text, x, y);
  g.fillStyle = colour;
  g.fillText(text, x, y);
}

// Bearings round the rim: a tick every 15°, a label every 45°, along the rim.
function drawCompass(g) {
  g.textAlign = "center";
  g.textBaseline = "middle";
  for (let a = 0; a < 360; a += 15) {
    const [x, y] = toFrame(...rim(a));
    const [dx, dy] = outward(a);
    const long = a % 45 === 0 ? 6 : 3;
    g.strokeStyle = INK.tick;
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(x, y);
    g.lineTo(x + long * dx, y + long * dy);
    g.stroke();
    if (a % 45) continue;
    const cardinal = a % 90 === 0;
    const text = cardinal ? `${a}° ${BEARINGS[a]}` : `${a}°`;
    let turn = -a;
    while (turn <= -90) turn += 180;
    while (turn > 90) turn -= 180;
    const off = gutter * 0.62;
    g.save();
    g.translate(x + off * dx, y + off * dy);
    g.rotate((turn * Math.PI) / 180);
    g.font = `${cardinal ? "bold " : ""}12px ${FONT}`;
    haloText(g, text, 0, 0, a === 0 ? INK.front : INK.compass);
    g.restore();
  }
}

function drawBelow(g, m, selected) {
  const [x, y] = m.at, [dx, dy] = m.out;
  const size = selected ? 7 : 5;
  g.fillStyle = selected ? INK.accent : INK.below;
  g.beginPath();
  g.moveTo(x, y);
  g.lineTo(x + 2 * size * dx - size * dy, y + 2 * size * dy + size * dx);
  g.lineTo(x + 2 * size * dx + size * dy, y + 2 * size * dy - size * dx);
  g.closePath();
  g.fill();
}

function drawTag(g, m, number, selected) {
  g.textAlign = "left";
  g.textBaseline = "alphabetic";
  g.font = `${selected ? "bold 13px" : "11px"} ${FONT}`;
  haloText(g, String(number), m.at[0] + 7, m.at[1] - 6, selected ? INK.accent : INK.tag);
}

function drawOverlay() {
  const canvas = $("overlay");
  const ratio = window.devicePixelRatio || 1;
  const pixels = Math.max(1, Math.round(frameSide * ratio));
  if (canvas.width !== pixels) canvas.width = canvas.height = pixels;
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, frameSide, frameSide);
  drawCompass(g);
  if (!state) return;
  const chosen = pinned ?? hovered;
  // Past a few hundred objects the numbers would hide the dome: only the chosen one's.
  const tags = state.objects.length <= MAX_TAGS;
  for (const o of state.objects) {
    const m = markOf(o);
    if (m && m.below) drawBelow(g, m, o.number === chosen);
    else if (m && (tags || o.number === chosen)) drawTag(g, m, o.number, o.number === chosen);
  }
  const o = chosen === null ? null : objectByNumber(chosen);
  const m = o && markOf(o);
  if (!m) return;
  g.strokeStyle = INK.accent;
  g.lineWidth = chosen === pinned ? 2.5 : 1.5;
  g.setLineDash(chosen === pinned ? [] : [4, 3]);
  g.beginPath();
  g.arc(m.hit[0], m.hit[1], 13, 0, 2 * Math.PI);
  g.stroke();
  g.setLineDash([]);
}

function clampView() {
  view.zoom = Math.min(MAX_ZOOM, Math.max(1, view.zoom));
  const s = pictureSide * view.zoom;
  // Panned no further than a gutter's width past the picture's edge.
  const half = (frameSide / 2 - gutter) / s;
  for (const k of ["cx", "cy"]) view[k] = half >= 0.5 ? 0.5 : Math.min(1 - half, Math.max(half, view[k]));
}

function applyView() {
  clampView();
  const [x, y] = toFrame(0, 0);
  $("dome").style.transform = `translate(${x}px, ${y}px) scale(${view.zoom})`;
  $("frame").classList.toggle("zoomed", view.zoom > 1);
  $("zoom-level").textContent = Math.round(view.zoom * 100) + " %";
  drawOverlay();
  loadPicture();
}

// Zooms by factor about a frame point, which stays where it is.
function zoomAt(x, y, factor) {
  const [u, v] = toPicture(x, y);
  view.zoom = Math.min(MAX_ZOOM, Math.max(1, view.zoom * factor));
  const s = pictureSide * view.zoom;
  view.cx = u - (x - frameSide / 2) / s;
  view.cy = v - (y - frameSide / 2) / s;
  applyView();
}

function layout() {
  frameSide = $("frame").clientWidth;
  gutter = Math.round(Math.max(24, Math.min(32, frameSide * 0.045)));
  pictureSide = Math.max(1, frameSide - 2 * gutter);
  const img = $("dome");
  img.style.width = img.style.height = pictureSide + "px";
  applyView();
}

function pictureSize() {
  const needed = pictureSide * view.zoom * (window.devicePixelRatio || 1);
  return PICTURE_SIZES.find((s) => s >= needed) ?? PICTURE_SIZES[PICTURE_SIZES.length - 1];
}

async function loadPicture() {
  if (pictureBusy || !pictureSide) return;
  pictureBusy = true;
  try {
    while (shownState !== wantedState || shownSize !== pictureSize()) {
      const asked = wantedState, size = pictureSize();
      const response = await fetch(`/dome.png?size=${size}`, { cache: "no-store" });
      if (!response.ok) break;
      const url = URL.createObjectURL(await response.blob());
      const img = $("dome");
      const old = img.src;
      await new Promise((done) => { img.onload = done; img.onerror = done; img.src = url; });
      if (old.startsWith("blob:")) URL.revokeObjectURL(old);
      shownState = asked;
      shownSize = size;
      img.dataset.state = asked;
    }
  } catch (e) {
    console.warn("dome.png", e);
  } finally {
    pictureBusy = false;
  }
}

async function loadState() {
  if (jsonBusy) return;
  jsonBusy = true;
  try {
    while (!state || loadedTrace !== wantedTrace || loadedState !== wantedState) {
      const askedTrace = wantedTrace, askedState = wantedState;
      const response = await fetch("/state.json", { cache: "no-store" });
      if (!response.ok) break;
      state = await response.json();
      loadedTrace = askedTrace;
      loadedState = askedState;
      renderObjects();
      renderSide();
      renderTrace();
      renderDetails();
      drawOverlay();
    }
  } catch (e) {
    console.warn("state.json", e);
  } finally {
    jsonBusy = false;
  }
}

function follow() {
  const events = new EventSource("/events");
  const link = $("link");
  events.onopen = () => { link.textContent = "live"; link.className = "link up"; };
  events.onerror = () => { link.textContent = "reconnecting…"; link.className = "link down"; };
  events.addEventListener("change", (e) => {
    const counts = JSON.parse(e.data);
    wantedState = counts.state;
    wantedTrace = counts.trace;
    loadState();
    loadPicture();
  });
}

// --- Pointing, pinning, zooming.

function framePoint(e) {
  const r = $("frame").getBoundingClientRect();
  return [e.clientX - r.left, e.clientY - r.top];
}

// Fingers or the mouse button down on the frame, and the gesture they make:
// one drags the picture, two pinch it; one that hardly moved is a click.
const pointers = new Map();
let gesture = null;

function beginGesture() {
  const points = [...pointers.values()];
  const middle = [points.reduce((s, p) => s + p[0], 0) / points.length, points.reduce((s, p) => s + p[1], 0) / points.length];
  const spread = points.length > 1 ? Math.hypot(points[0][0] - points[1][0], points[0][1] - points[1][1]) : 0;
  gesture = { start: gesture ? gesture.start : middle, moved: gesture ? gesture.moved || points.length > 1 : false,
              middle, spread, zoom: view.zoom, at: toPicture(...middle) };
}

function setUp() {
  const frame = $("frame");
  frame.addEventListener("pointerdown", (e) => {
    if (e.pointerType === "mouse" && e.button !== 0) return;
    frame.setPointerCapture(e.pointerId);
    pointers.set(e.pointerId, framePoint(e));
    beginGesture();
  });
  frame.addEventListener("pointermove", (e) => {
    const p = framePoint(e);
    if (!pointers.has(e.pointerId)) {
      if (e.pointerType === "mouse") hover(objectAt(...p));
      return;
    }
    pointers.set(e.pointerId, p);
    const points = [...pointers.values()];
    const middle = [points.reduce((s, q) => s + q[0], 0) / points.length, points.reduce((s, q) => s + q[1], 0) / points.length];
    if (!gesture.moved && Math.hypot(middle[0] - gesture.start[0], middle[1] - gesture.start[1]) < 5) return;
    gesture.moved = true;
    if (points.length > 1 && gesture.spread > 0) {
      const spread = Math.hypot(points[0][0] - points[1][0], points[0][1] - points[1][1]);
      view.zoom = Math.min(MAX_ZOOM, Math.max(1, (gesture.zoom * spread) / gesture.spread));
    }
    // The picture point under the gesture stays under it.
    const s = pictureSide * view.zoom;
    view.cx = gesture.at[0] - (middle[0] - frameSide / 2) / s;
    view.cy = gesture.at[1] - (middle[1] - frameSide / 2) / s;
    frame.classList.add("panning");
    applyView();
  });
  const end = (e) => {
    if (!pointers.delete(e.pointerId)) return;
    if (pointers.size) { beginGesture(); return; }
    frame.classList.remove("panning");
    const click = e.type === "pointerup" && !gesture.moved;
    gesture = null;
    if (click) {
      const number = objectAt(...framePoint(e));
      if (number !== null || pinned !== null) pin(number, true);
    }
  };
  frame.addEventListener("pointerup", end);
  frame.addEventListener("pointercancel", end);
  frame.addEventListener("pointerleave", (e) => { if (e.pointerType === "mouse" && !pointers.size) hover(null); });
  frame.addEventListener("wheel", (e) => {
    // Out of the whole dome, the wheel scrolls the page as usual.
    if (view.zoom <= 1 && e.deltaY > 0) return;
    e.preventDefault();
    zoomAt(...framePoint(e), Math.exp(-e.deltaY * (e.deltaMode ? 0.05 : 0.0015)));
  }, { passive: false });
  $("zoom-in").addEventListener("click", () => zoomAt(frameSide / 2, frameSide / 2, 1.5));
  $("zoom-out").addEventListener("click", () => zoomAt(frameSide / 2, frameSide / 2, 1 / 1.5));
  $("zoom-fit").addEventListener("click", () => { view.zoom = 1; applyView(); });

  const table = $("objects");
  table.tHead.addEventListener("click", (e) => {
    const button = e.target.closest("button[data-key]");
    if (!button) return;
    const key = button.dataset.key;
    sortBy = key === sortBy.key ? { key, dir: -sortBy.dir } : { key, dir: 1 };
    renderHead();
    renderObjects();
  });
  const body = table.tBodies[0];
  const rowNumber = (e) => {
    const tr = e.target.closest("tr[data-number]");
    return tr ? Number(tr.dataset.number) : null;
  };
  body.addEventListener("mouseover", (e) => { const n = rowNumber(e); if (n !== null) hover(n); });
  body.addEventListener("mouseleave", () => hover(null));
  body.addEventListener("click", (e) => { const n = rowNumber(e); if (n !== null) pin(n); });
  body.addEventListener("keydown", (e) => {
    const n = rowNumber(e);
    if (n === null || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    pin(n);
  });
  document.addEventListener("keydown", (e) => { if (e.key === "Escape" && pinned !== null) pin(null); });
  $("object-filter").addEventListener("input", renderObjects);
  $("kind-filter").addEventListener("change", renderObjects);
  $("filter").addEventListener("input", () => { if (state) renderTrace(); });

  new ResizeObserver(layout).observe(frame);
  window.addEventListener("resize", layout);  // also when the pixel ratio changes
  renderHead();
  renderDetails();
  layout();
  follow();
}

setUp();
