/*
 * Turns a pyramid's settings and levels into one HTML page by filling the placeholders of a fixed
 * template. The pyramid's shape travels as a single JSON object, which the page's script reads as
 * P; titles and button texts go into the markup separately. In the script, one view (scale and
 * offset) drives everything: zooming, panning and fitting replace it and queue a draw, and the
 * draw picks a level, asks for its visible tiles and paints what has arrived. Each tile that loads
 * queues another draw. Field names, array positions and layout words are therefore a contract
 * between Page and the script text, and have to change together.
 */
#include "pieces/tiles/PyramidViewer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The page; @CONFIG@, @TITLE@ and the @T_...@ texts are filled in.
const char* const kPage = R"HTML(<!DOCTYPE html>
<html lang="@LANG@">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@TITLE@</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; background: #1e1e1e; }
#view { position: absolute; inset: 0; width: 100%; height: 100%; cursor: grab; touch-action: none; display: block; }
#view.dragging { cursor: grabbing; }
#tools { position: absolute; right: 10px; top: 10px; display: flex; gap: 4px; }
#tools button { width: 32px; height: 32px; font: 18px sans-serif; border: 0; border-radius: 4px;
  background: rgba(40, 40, 40, 0.8); color: #eee; cursor: pointer; }
#tools button:hover { background: rgba(70, 70, 70, 0.9); }
#selftest { display: none; }
</style>
</head>
<body>
<canvas id="view"></canvas>
<div id="tools">
<button id="zoomIn" title="@T_IN@">+</button>
<button id="zoomOut" title="@T_OUT@">&minus;</button>
<button id="fit" title="@T_FIT@">&#8962;</button>
</div>
<pre id="selftest"></pre>
<script>
"use strict";
const P = @CONFIG@;
const canvas = document.getElementById("view");
const ctx = canvas.getContext("2d");
const deepest = P.levels.length - 1;
const cache = new Map();
let view = { scale: 1, x: 0, y: 0 };
let fitScale = 1;
let drawQueued = false;
let failed = 0;
// Behind a picture with transparency: a checkerboard, as picture viewers show it.
let backdrop = null;
if (P.alpha) {
  const cell = document.createElement("canvas");
  cell.width = cell.height = 16;
  const g = cell.getContext("2d");
  g.fillStyle = "#999999"; g.fillRect(0, 0, 16, 16);
  g.fillStyle = "#666666"; g.fillRect(0, 0, 8, 8); g.fillRect(8, 8, 8, 8);
  backdrop = ctx.createPattern(cell, "repeat");
}
const joined = document.createElement("canvas");
const joinedCtx = joined.getContext("2d");

function tileUrl(i, c, r) {
  const l = P.levels[i];
  if (P.layout === "deepzoom")
    return encodeURIComponent(P.name) + "_files/" + l[0] + "/" + c + "_" + r + "." + P.ext;
  if (P.layout === "xyz")
    return l[0] + "/" + c + "/" + r + "." + P.ext;
  const f = Math.pow(2, deepest - i), t = P.tile;
  const x = c * t * f, y = r * t * f;
  const w = Math.min(t * f, P.width - x), h = Math.min(t * f, P.height - y);
  const sw = Math.min(t, l[1] - c * t), sh = Math.min(t, l[2] - r * t);
  return x + "," + y + "," + w + "," + h + "/" + sw + "," + sh + "/0/default." + P.ext;
}

function tile(i, c, r) {
  const key = i + "/" + c + "/" + r;
  let e = cache.get(key);
  if (!e) {
    e = { img: new Image(), ready: false };
    e.img.onload = () => { e.ready = true; queueDraw(); };
    e.img.onerror = () => { e.bad = true; failed++; };
    e.img.src = tileUrl(i, c, r);
    cache.set(key, e);
    if (cache.size > 3000) // the oldest go first
      for (const k of cache.keys()) { if (cache.size <= 2000) break; if (!k.startsWith("0/")) cache.delete(k); }
  }
  return e;
}

// The level whose pixels are closest to, and not coarser than, the screen's.
function levelFor(scale) {
  const want = scale * (window.devicePixelRatio || 1);
  for (let i = 0; i <= deepest; i++)
    if (P.levels[i][1] >= P.width * want - 0.5) return i;
  return deepest;
}

// Draws level i's visible tiles; fetches them when fetch is true.
// With look, only counts the tiles still missing.
function drawLevel(i, fetch, look) {
  const l = P.levels[i], f = Math.pow(2, deepest - i), t = P.tile, o = P.overlap;
  const s = view.scale * f; // screen pixels per level pixel
  const cw = canvas.clientWidth, ch = canvas.clientHeight;
  const c0 = Math.max(0, Math.floor((-view.x / s) / t)), c1 = Math.min(l[3] - 1, Math.floor(((cw - view.x) / s) / t));
  const r0 = Math.max(0, Math.floor((-view.y / s) / t)), r1 = Math.min(l[4] - 1, Math.floor(((ch - view.y) / s) / t));
  // A picture with transparency: the tiles' own parts are put together at
  // the level's size first and the whole drawn at once, so neither their
  // overlaps nor the soft edges of tiles drawn one by one lay anything over
  // twice or let the checkerboard through at a seam.
  const whole = backdrop && !look && c1 >= c0 && r1 >= r0;
  const X0 = c0 * t, Y0 = r0 * t;
  const X1 = Math.min(l[1], (c1 + 1) * t), Y1 = Math.min(l[2], (r1 + 1) * t);
  if (whole) {
    if (joined.width !== X1 - X0 || joined.height !== Y1 - Y0) {
      joined.width = X1 - X0;
      joined.height = Y1 - Y0;
    } else {
      joinedCtx.clearRect(0, 0, joined.width, joined.height);
    }
  }
  let missing = 0;
  for (let r = r0; r <= r1; r++)
    for (let c = c0; c <= c1; c++) {
      const e = fetch ? tile(i, c, r) : cache.get(i + "/" + c + "/" + r);
      if (!e || !e.ready) { missing++; continue; }
      if (look) continue;
      const left = Math.max(0, c * t - o), top = Math.max(0, r * t - o);
      if (whole) {
        const w = Math.min(t, l[1] - c * t), h = Math.min(t, l[2] - r * t);
        joinedCtx.drawImage(e.img, c * t - left, r * t - top, w, h, c * t - X0, r * t - Y0, w, h);
        continue;
      }
      ctx.drawImage(e.img, view.x + left * s, view.y + top * s, e.img.naturalWidth * s, e.img.naturalHeight * s);
    }
  if (whole)
    ctx.drawImage(joined, view.x + X0 * s, view.y + Y0 * s, (X1 - X0) * s, (Y1 - Y0) * s);
  return missing;
}

let lastMissing = 0;
function draw() {
  drawQueued = false;
  const dpr = window.devicePixelRatio || 1;
  const cw = canvas.clientWidth, ch = canvas.clientHeight;
  if (canvas.width !== Math.round(cw * dpr) || canvas.height !== Math.round(ch * dpr)) {
    canvas.width = Math.round(cw * dpr);
    canvas.height = Math.round(ch * dpr);
  }
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.fillStyle = "#1e1e1e";
  ctx.fillRect(0, 0, cw, ch);
  ctx.save();
  ctx.beginPath();
  ctx.rect(view.x, view.y, P.width * view.scale, P.height * view.scale);
  ctx.clip();
  if (backdrop) { ctx.fillStyle = backdrop; ctx.fillRect(view.x, view.y, P.width * view.scale, P.height * view.scale); }
  ctx.imageSmoothingQuality = "high";
  const want = levelFor(view.scale);
  // Coarser levels first, already fetched ones only, so the picture never
  // goes blank while the finer tiles come; with transparency only while
  // they come (they would show through the finer tiles' clear parts).
  if (!backdrop || drawLevel(want, true, true) > 0)
    for (let i = 0; i < want; i++) drawLevel(i, i === 0, false);
  lastMissing = drawLevel(want, true, false);
  ctx.restore();
}

function queueDraw() {
  if (!drawQueued) { drawQueued = true; requestAnimationFrame(draw); }
}

function fit() {
  const cw = canvas.clientWidth, ch = canvas.clientHeight;
  fitScale = Math.min(cw / P.width, ch / P.height);
  view = { scale: fitScale, x: (cw - P.width * fitScale) / 2, y: (ch - P.height * fitScale) / 2 };
  queueDraw();
}

function zoomAt(px, py, factor) {
  const scale = Math.min(Math.max(view.scale * factor, Math.min(fitScale, 1) / 2), 8);
  const k = scale / view.scale;
  view = { scale: scale, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
  queueDraw();
}

function panBy(dx, dy) {
  view = { scale: view.scale, x: view.x + dx, y: view.y + dy };
  queueDraw();
}

let drag = null;
canvas.addEventListener("pointerdown", e => {
  drag = { id: e.pointerId, x: e.clientX, y: e.clientY };
  try { canvas.setPointerCapture(e.pointerId); } catch (err) { }
  canvas.classList.add("dragging");
});
canvas.addEventListener("pointermove", e => {
  if (!drag || e.pointerId !== drag.id) return;
  panBy(e.clientX - drag.x, e.clientY - drag.y);
  drag.x = e.clientX; drag.y = e.clientY;
});
const endDrag = e => {
  if (!drag || e.pointerId !== drag.id) return;
  drag = null;
  canvas.classList.remove("dragging");
};
canvas.addEventListener("pointerup", endDrag);
canvas.addEventListener("pointercancel", endDrag);
canvas.addEventListener("wheel", e => {
  e.preventDefault();
  const r = canvas.getBoundingClientRect();
  const lines = e.deltaMode === 1 ? 33 : e.deltaMode === 2 ? 400 : 1;
  zoomAt(e.clientX - r.left, e.clientY - r.top, Math.exp(-e.deltaY * lines * 0.002));
}, { passive: false });
canvas.addEventListener("dblclick", e => {
  const r = canvas.getBoundingClientRect();
  zoomAt(e.clientX - r.left, e.clientY - r.top, e.shiftKey ? 0.5 : 2);
});
const centre = () => [canvas.clientWidth / 2, canvas.clientHeight / 2];
document.getElementById("zoomIn").onclick = () => zoomAt(...centre(), 1.5);
document.getElementById("zoomOut").onclick = () => zoomAt(...centre(), 1 / 1.5);
document.getElementById("fit").onclick = fit;
window.addEventListener("keydown", e => {
  const step = 60;
  if (e.key === "+" || e.key === "=") zoomAt(...centre(), 1.5);
  else if (e.key === "-") zoomAt(...centre(), 1 / 1.5);
  else if (e.key === "0") fit();
  else if (e.key === "ArrowLeft") panBy(step, 0);
  else if (e.key === "ArrowRight") panBy(-step, 0);
  else if (e.key === "ArrowUp") panBy(0, step);
  else if (e.key === "ArrowDown") panBy(0, -step);
});
let lastSize = [0, 0];
window.addEventListener("resize", () => {
  const [ox, oy] = lastSize, [nx, ny] = centre();
  lastSize = [nx, ny];
  panBy(nx - ox, ny - oy);
});

fit();
lastSize = centre();

// Once the tiles on screen are in (or failed), run(); gives up after 5 s.
function whenShown(run, started) {
  started = started || Date.now();
  draw();
  if ((lastMissing === 0 || Date.now() - started > 5000)) run();
  else setTimeout(() => whenShown(run, started), 20);
}

if (location.hash.indexOf("selftest") >= 0) {
  const state = () => ({ scale: view.scale, x: view.x, y: view.y, level: levelFor(view.scale), missing: lastMissing });
  whenShown(() => {
    const fitted = state();
    const [cx, cy] = centre();
    const r = canvas.getBoundingClientRect();
    canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: -600, clientX: r.left + cx, clientY: r.top + cy,
      bubbles: true, cancelable: true }));
    const zoomed = state();
    const pointer = (type, x, y) => canvas.dispatchEvent(new PointerEvent(type, { pointerId: 1, isPrimary: true,
      clientX: r.left + x, clientY: r.top + y, bubbles: true, cancelable: true, buttons: type === "pointerup" ? 0 : 1 }));
    pointer("pointerdown", cx, cy);
    pointer("pointermove", cx + 60, cy + 30);
    pointer("pointermove", cx + 120, cy + 60);
    pointer("pointerup", cx + 120, cy + 60);
    const dragged = state();
    whenShown(() => {
      document.getElementById("selftest").textContent = JSON.stringify({
        fitted: fitted, zoomed: zoomed, dragged: dragged, shown: state(), failed: failed,
        view: [canvas.clientWidth, canvas.clientHeight] });
    });
  });
}
</script>
</body>
</html>
)HTML";

// Makes text fit for both element content and double-quoted attributes, since toHtmlEscaped
// replaces the double quote as well as the angle brackets and the ampersand. JSON for the script
// must not pass through here.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Nothing is read from or written to disk here: the result depends on the arguments and the
// installed translations. Levels must not be empty, since the script takes the last entry as the
// full-size one, and width and height must be above zero, since fitting divides by them. Tile
// addresses are relative, so the page works only from the right place: beside the NAME_files
// folder for DeepZoom, and in the folder that holds the level or region folders for the other two
// layouts.
QByteArray PyramidViewer::Page(
    const PyramidSettings& s, int width, int height, const std::vector<PyramidLevel>& levels, bool alpha)
{
    QJsonArray list;
    // Levels must run from coarsest to finest, each twice the size of the one before, because the
    // script scales level i by 2^(deepest - i). It reads the five numbers by position, so their
    // order is fixed too. With widths 250, 500 and 1000 and a view scale of 0.4, it wants 1000 *
    // 0.4 - 0.5 = 399.5 pixels and takes the first level that wide, 500; one pixel of that level
    // then covers 0.4 * 2 = 0.8 screen pixels. On a screen with a pixel ratio of 2 it wants 799.5
    // and takes 1000.
    for (const PyramidLevel& l : levels)
        list.append(QJsonArray { l.number, l.size.width(), l.size.height(), l.columns, l.rows });
    // The script compares this word to build tile addresses and treats all but "deepzoom" and
    // "xyz" as IIIF. There, tile 256 of a 1000 x 600 picture at half size, column 1, row 0,
    // becomes 512,0,488,512/244,256/0/default plus the extension: the region in full-size pixels,
    // then the tile's own size, both cut at the edge. The overlap sent below is zero except for
    // DeepZoom, because the script shifts tiles by it: with tile 254 and overlap 1, column 1 is
    // drawn from 253, while column 0 stays at 0.
    const char* layout = s.layout == PyramidLayout::DeepZoom ? "deepzoom" : s.layout == PyramidLayout::Iiif ? "iiif" : "xyz";
    const QJsonObject config {
        { QStringLiteral("layout"), QLatin1String(layout) },
        { QStringLiteral("name"), s.name },
        { QStringLiteral("width"), width },
        { QStringLiteral("height"), height },
        { QStringLiteral("tile"), s.tileSize },
        { QStringLiteral("overlap"), s.layout == PyramidLayout::DeepZoom ? s.overlap : 0 },
        { QStringLiteral("ext"), s.format.Extension() },
        { QStringLiteral("levels"), list },
        { QStringLiteral("alpha"), alpha },
    };
    // Inside a script element "</" must not appear.
    QString json = QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
    // A JSON string reads "\/" as a plain "/", so a name such as "a</b" reaches the script
    // unchanged, while the HTML parser sees no closing tag that could end the script early.
    json.replace(QLatin1String("</"), QLatin1String("<\\/"));
    // The template's script keeps fetched tiles in a map that grows to 3000 entries and is then
    // cut to 2000 in order of insertion, sparing level 0, which serves as the first backdrop.
    // Zooming keeps the point under the pointer still: with x = 100, the pointer at 300 and factor
    // 2, the new x is 300 - 200 * 2 = -100. The scale is held between half the fitting scale (or
    // half of 1, if smaller) and 8. Drawing is clipped to the picture, which hides the filled part
    // of Xyz tiles past its edge.
    QString page = QString::fromUtf8(kPage);
    // The JSON lands directly after "const P =" as an object literal, so it gets neither quotes
    // nor HTML escaping: browsers decode no entities inside a script element, and an escaped quote
    // would be a syntax error there.
    page.replace(QLatin1String("@CONFIG@"), json);
    // A picture "map" of 4000 by 3000 gives the title "map (4000 × 3000)". The name is escaped
    // here because this copy of it is markup, unlike the one in the JSON.
    page.replace(QLatin1String("@TITLE@"), escaped(QStringLiteral("%1 (%2 × %3)").arg(s.name).arg(width).arg(height)));
    // The language code is itself a translatable text, so a translation supplies its own code and
    // the page's lang attribute agrees with the button texts below.
    page.replace(QLatin1String("@LANG@"), QCoreApplication::translate("PyramidViewer", "zh"));
    // These texts become title attributes, shown as tooltips. The keys they name are handled by
    // the script's keydown listener, so a change of key there needs a change here.
    page.replace(QLatin1String("@T_IN@"), escaped(QCoreApplication::translate("PyramidViewer", "放大（+）")));
    page.replace(QLatin1String("@T_OUT@"), escaped(QCoreApplication::translate("PyramidViewer", "缩小（-）")));
    page.replace(QLatin1String("@T_FIT@"), escaped(QCoreApplication::translate("PyramidViewer", "整张图片（0）")));
    // The bytes must stay UTF-8, as the page's meta charset declares; a caller should store them
    // without converting them.
    return page.toUtf8();
}
