// The live dome page: follows /events, reloads /state.json and the picture
// when they change, and shows the object under the pointer.
"use strict";

const $ = (id) => document.getElementById(id);
const PICK_RADIUS = 14; // pixels around an object that point at it

let state = null;        // the last /state.json
let hotNumber = null;    // the object pointed at
let shownState = -1;     // state count of the picture shown
let wantedState = 0;     // latest state count announced
let wantedTrace = 0;
let loadedTrace = -1, loadedState = -1;
let jsonBusy = false, pictureBusy = false;

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}

function fixed(v, digits) {
  return typeof v === "number" && isFinite(v) ? v.toFixed(digits) : "";
}

function row(cells) {
  const tr = el("tr");
  for (const c of cells) {
    if (c instanceof Node) { const td = el("td"); td.appendChild(c); tr.appendChild(td); }
    else if (Array.isArray(c)) tr.appendChild(el("td", c[0], c[1]));
    else tr.appendChild(el("td", c));
  }
  return tr;
}

function fill(tbody, rows) {
  tbody.replaceChildren(...rows);
}

function swatch(colour) {
  const span = el("span");
  if (!colour) return span;
  const [r, g, b] = colour.map((p) => Math.round(Math.max(0, Math.min(100, p)) * 2.55));
  const box = el("span", null, "swatch");
  box.style.background = `rgb(${r},${g},${b})`;
  span.append(box, colour.map((p) => fixed(p, 0)).join(" "));
  return span;
}

function objectText(o) {
  return o.text || o.media || o.file || "";
}

function renderObjects() {
  const rows = state.objects.map((o) => {
    const tr = row([
      [o.number, "num"], o.kind, [fixed(o.azimuth, 1), "num"], [fixed(o.elevation, 1), "num"],
      swatch(o.colour), [fixed(o.intensity, 0), "num"], o.attachedTo ?? "", [objectText(o), "long"],
    ]);
    tr.id = "object-" + o.number;
    tr.dataset.number = o.number;
    if (o.number === hotNumber) tr.classList.add("hot");
    return tr;
  });
  fill($("objects").tBodies[0], rows);
  $("object-count").textContent = `(${state.objects.length})`;
}

function triple(t) {
  return t ? t.map((p) => fixed(p, 0)).join(" ") : "not set";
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

// Where an object sits on the picture, in CSS pixels of the frame.
function place(o) {
  const img = $("dome");
  return { x: o.dome.x * img.clientWidth, y: o.dome.y * img.clientHeight };
}

function describe(o) {
  const lines = [`object ${o.number}: ${o.kind}`, `azimuth ${fixed(o.azimuth, 2)}°, elevation ${fixed(o.elevation, 2)}°`];
  lines.push(`colour ${triple(o.colour)}, intensity ${o.intensity ?? "not set"}`);
  if (o.attachedTo !== null && o.attachedTo !== undefined) lines.push(`attached to ${o.attachedTo}`);
  if (objectText(o)) lines.push(objectText(o));
  return lines.join("\n");
}

function setHot(number) {
  hotNumber = number;
  for (const tr of $("objects").querySelectorAll("tr.hot")) tr.classList.remove("hot");
  const o = state && number !== null ? state.objects.find((x) => x.number === number) : null;
  const marker = $("marker"), details = $("details");
  if (!o || !o.dome.visible) {
    marker.hidden = true;
    details.hidden = true;
    if (!o) return;
  }
  const tr = $("object-" + number);
  if (tr) { tr.classList.add("hot"); tr.scrollIntoView({ block: "nearest" }); }
  if (!o.dome.visible) return;
  const p = place(o);
  marker.style.left = p.x + "px";
  marker.style.top = p.y + "px";
  marker.hidden = false;
  details.textContent = describe(o);
  details.hidden = false;
}

function pick(event) {
  if (!state) return;
  const rect = $("dome").getBoundingClientRect();
  const x = event.clientX - rect.left, y = event.clientY - rect.top;
  let best = null, bestDistance = PICK_RADIUS;
  for (const o of state.objects) {
    if (!o.dome.visible) continue;
    const p = place(o);
    const d = Math.hypot(p.x - x, p.y - y);
    if (d <= bestDistance) { best = o.number; bestDistance = d; }
  }
  if (best !== hotNumber) setHot(best);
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
      if (hotNumber !== null) setHot(hotNumber);
    }
  } catch (e) {
    console.warn("state.json", e);
  } finally {
    jsonBusy = false;
  }
}

function pictureSize() {
  const css = $("dome").clientWidth || 512;
  return Math.max(64, Math.min(2048, Math.round(css * (window.devicePixelRatio || 1))));
}

async function loadPicture() {
  if (pictureBusy) return;
  pictureBusy = true;
  try {
    while (shownState !== wantedState) {
      const asked = wantedState;
      const response = await fetch(`/dome.png?size=${pictureSize()}`, { cache: "no-store" });
      if (!response.ok) break;
      const url = URL.createObjectURL(await response.blob());
      const img = $("dome");
      const old = img.src;
      await new Promise((done) => { img.onload = done; img.onerror = done; img.src = url; });
      if (old.startsWith("blob:")) URL.revokeObjectURL(old);
      shownState = asked;
      img.dataset.state = asked;
    }
  } catch (e) {
    console.warn("dome.png", e);
  } finally {
    pictureBusy = false;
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

$("frame").addEventListener("mousemove", pick);
$("frame").addEventListener("mouseleave", () => setHot(null));
$("objects").addEventListener("mouseover", (e) => {
  const tr = e.target.closest("tr[data-number]");
  if (tr) setHot(Number(tr.dataset.number));
});
$("filter").addEventListener("input", () => { if (state) renderTrace(); });
follow();
