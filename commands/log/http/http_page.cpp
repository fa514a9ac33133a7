/*
 * Builds the whole live page as one string: fixed HTML, style and script text with the board's
 * host and chip rows put in between. Text from the board goes through htmlEscape on its way in,
 * and small helpers turn a chip's temperature, thresholds and alarm into cell content. The served
 * rows are a first view, which the browser's script discards and redraws once readings.json has
 * answered. Rows are therefore made in two places, livePage here and renderTable in the script,
 * and a change to columns, class names or wording has to be made in both.
 */
#include "commands/log/http/http_page.h"

#include <cstdio>

#include "commands/log/output/line_format.h"

namespace qvr264log {

// Everything is refused by default and each later directive reopens one thing the page uses: its
// own server for fetching readings.json, the inline script and style, and data: images for the
// empty icon. The script also sets style attributes for swatches and the plot marker, which need
// the inline style permission too. A web font or an outside script added to the page would be
// blocked until it is listed here. Inline script is allowed, so keeping a chip's name from acting
// as markup rests on htmlEscape, not on this policy.
const char kPageSecurityPolicy[] =
    "default-src 'none'; connect-src 'self'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Works in one pass from input to a separate output, so the ampersand of a reference just written
// is not escaped again: R&D becomes R&amp;D, and calling this twice would give R&amp;amp;D. Escape
// once, at the point of output. Both kinds of quote are covered, so the result fits in an
// attribute value as well as in text. Bytes outside these five characters pass unchanged, which
// keeps UTF-8 sequences whole.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    // A lower bound only: each escaped character makes the output longer than the input, and the
    // string then grows by itself.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// Ends inside the open title element, which kStyle closes, so the pieces are not valid alone and
// have to be joined in livePage's order. The charset stands first in the head because browsers
// look for it only near the start of a document. The empty data: icon keeps them from asking the
// server for a favicon. In this and the other raw strings, a closing parenthesis directly followed
// by a double quote would end the literal, so the markup and script must avoid that pair.
const char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>)";

// Colours are variables, so the dark scheme redefines five values and the table and plot follow.
// The rule for a bad cell in a stale row has to be more specific than the one for stale rows, or a
// stale chip's status would turn grey instead of red. On the plot, pan-y leaves vertical swipes to
// scroll the page while sideways moves reach the script as pointer events. The 240px plot height
// on narrow screens also makes renderPlot ask for four value ticks instead of five, as its limit
// is 260.
const char kStyle[] = R"(</title>
<style>
:root { color-scheme: light dark; --fg: #1b1f23; --bg: #fbfbfa; --muted: #6a737d; --line: #d8dbdf; --bad: #b3261e; }
@media (prefers-color-scheme: dark) { :root { --fg: #e6e6e6; --bg: #17191c; --muted: #9aa0a6; --line: #3a3f45; --bad: #f28b82; } }
body { font: 16px/1.4 system-ui, sans-serif; margin: 0; padding: 12px; color: var(--fg); background: var(--bg); }
h1 { font-size: 1.25em; margin: 0 0 4px; }
#state { color: var(--muted); font-size: .9em; margin: 0 0 12px; }
#state.stale { color: var(--bad); }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); white-space: nowrap; vertical-align: top; }
th { font-size: .8em; color: var(--muted); font-weight: 600; }
td:first-child { white-space: normal; overflow-wrap: anywhere; }
td.t { text-align: right; font-variant-numeric: tabular-nums; font-weight: 600; }
.ids { font: .75em ui-monospace, monospace; color: var(--muted); margin-left: 1.1em; }
td.status.bad { color: var(--bad); font-weight: 600; }
td.t.alarm, .mark { color: var(--bad); }
.mark { display: block; font-size: .75em; font-weight: 600; }
.swatch { display: inline-block; width: .8em; height: .8em; border-radius: 2px; margin-right: 6px; vertical-align: -1px; }
#plotbox { margin-top: 16px; }
#ranges button { font: inherit; padding: 4px 12px; margin: 0 4px 8px 0; border: 1px solid var(--line); background: none; color: inherit; border-radius: 4px; }
#ranges button.on { background: var(--line); }
#ranges a { color: inherit; margin-left: 4px; font-size: .9em; }
tr.stale td { color: var(--muted); }
tr.stale td.bad { color: var(--bad); }
td.bad { color: var(--bad); font-weight: 600; }
#readout { min-height: 1.4em; margin: 4px 0 0; font-variant-numeric: tabular-nums; }
svg { width: 100%; height: 300px; display: block; touch-action: pan-y; }
svg text { fill: var(--muted); font-size: 11px; }
svg .grid { stroke: var(--line); stroke-width: 1; }
svg polyline { fill: none; stroke-width: 2; stroke-linejoin: round; }
svg circle { stroke: var(--bg); stroke-width: 1.5; }
svg circle.marker { fill: none; stroke-width: 2; }
@media (max-width: 600px) { body { padding: 8px; } th, td { padding: 5px 4px; } .ids { display: block; } svg { height: 240px; } }
</style>
</head>
<body>
<h1 id="title">)";

// The script finds the paragraph and the table body by their IDs, state and chips. The sentence in
// the paragraph stays until a first answer has arrived, since showState does nothing without a
// board; with scripting off it stays for good. The four headings fix the column order for both
// makers of rows.
const char kTableHead[] = R"(</h1>
<p id="state">Readings as the page was served; the page updates itself.</p>
<div class="scroll"><table>
<thead><tr><th>Name and IDs</th><th class="t">Temperature</th><th>Status</th><th>Age</th></tr></thead>
<tbody id="chips">
)";

// The script's loop is refresh, which sets its next timer only after the current fetch has ended.
// fetchRange gets a whole range once, then only the newest part: with a newest point at 100030 and
// a step of 60 it sends since=100019, so the server starts at 100020. take drops the points it
// held from the answer's start on and appends the new ones, so a half-filled step is replaced, not
// doubled. Ages use the server's clock through clockOffset. With a 10 s interval and a 2 s cycle,
// a chip is stale after 3 * 10 + 2 + 5 = 37 s.
const char kTail[] = R"(</tbody>
</table></div>
<div id="plotbox">
<div id="ranges"><button data-r="1h">1 h</button><button data-r="6h" class="on">6 h</button><button data-r="24h">24 h</button><button data-r="7d">7 d</button><button data-r="30d">30 d</button><button data-r="1y">1 y</button><a id="csv" href="readings.csv?range=6h" download>CSV</a></div>
<svg id="plot" role="img" aria-label="Temperatures over the chosen range"></svg>
<p id="readout" aria-live="polite"></p>
</div>
<script>
"use strict";
(function () {
  const colours = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"];
  const svgNs = "http://www.w3.org/2000/svg";
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const spans = {"1h": 3600, "6h": 21600, "24h": 86400, "7d": 604800, "30d": 2592000, "1y": 31536000};
  const info = new Map();   // chip ID -> the latest answer's entry for it
  const ranges = {};        // range -> {step, points: Map(chip ID -> [[unix s, °C], ...])}
  let pointer = null;  // where the pointer last was, for the readout after a redraw
  let board = null, range = spans[location.hash.slice(1)] ? location.hash.slice(1) : "6h", clockOffset = 0, lastAnswer = 0, failing = false, drawn = [];

  function el(tag, attrs, text) {
    const e = tag.startsWith("svg:") ? document.createElementNS(svgNs, tag.slice(4)) : document.createElement(tag);
    for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function nowSeconds() { return (Date.now() + clockOffset) / 1000; }
  function fahrenheit() { return board && board.unit === "F"; }
  function shown(c) { return fahrenheit() ? c * 9 / 5 + 32 : c; }
  function unit() { return fahrenheit() ? "\u00b0F" : "\u00b0C"; }
  function degrees(c) { return c === null ? "" : shown(c).toFixed(2) + " " + unit(); }
  function two(n) { return String(n).padStart(2, "0"); }
  function clock(d) { return two(d.getHours()) + ":" + two(d.getMinutes()); }
  function day(d) { return d.getDate() + " " + months[d.getMonth()]; }
  function ageText(s) {
    if (s < 120) return Math.round(s) + " s";
    if (s < 7200) return Math.round(s / 60) + " min";
    if (s < 172800) return Math.round(s / 3600) + " h";
    return Math.round(s / 86400) + " d";
  }
  // A chip is stale when its newest line is older than a few cycles, or the logger stopped answering.
  function staleAfter() { return 3 * board.interval_seconds + (board.cycle_seconds || 0) + 5; }
  function chipStale(c) {
    if (failing || c.status === "absent" || !c.time) return true;
    return nowSeconds() - Date.parse(c.time) / 1000 > staleAfter();
  }

  // A chip at or outside its thresholds is marked beside its temperature;
  // the thresholds, in the chip's own whole °C, go with its IDs.
  function markAlarm(nameCell, temperatureCell, c) {
    if (c.alarm_low !== null && c.alarm_low !== undefined)
      nameCell.append(el("span", {class: "ids limits"}, "alarm \u2264 " + c.alarm_low + " or \u2265 " + c.alarm_high + " \u00b0C"));
    if (c.alarm === true) {
      temperatureCell.classList.add("alarm");
      temperatureCell.prepend(el("span", {class: "mark", title: "at or outside its alarm thresholds"}, "\u26a0 alarm"));
    }
  }

  function renderTable() {
    const body = document.getElementById("chips");
    body.replaceChildren();
    let i = 0;
    for (const [, c] of info) {
      const tr = el("tr"), name = el("td"), stale = chipStale(c);
      name.append(el("span", {class: "swatch", style: "background:" + colours[i++ % colours.length]}), c.name,
                  el("span", {class: "ids"}, c.chip), el("span", {class: "ids"}, c.kernel_name));
      const when = c.status === "ok" ? c.time : c.last_good_time;
      const status = c.status === "absent" ? "not seen in this run" : c.status + (stale ? ", stale" : "");
      tr.className = stale ? "stale" : "";
      tr.append(name, el("td", {class: "t"}, degrees(c.celsius)),
                el("td", {class: "status" + (c.status === "ok" && !stale ? "" : " bad")}, status),
                el("td", {class: "age" + (stale ? " bad" : "")}, when ? ageText(Math.max(0, nowSeconds() - Date.parse(when) / 1000)) : ""));
      markAlarm(name, tr.children[1], c);
      body.append(tr);
    }
  }

  function ticks(lo, hi, n) {
    const raw = (hi - lo) / n, mag = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = [1, 2, 5, 10].map(m => m * mag).find(s => s >= raw);
    const out = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi + 1e-9; v += step) out.push(+v.toFixed(6));
    return out;
  }

  // Times on the axis, in local time: round minutes and hours, midnights, months.
  function timeTicks(t0, t1, most) {
    const steps = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800, 1209600];
    const step = steps.find(s => (t1 - t0) / s <= most);
    const out = [];
    if (step === undefined) {  // months
      const per = Math.ceil((t1 - t0) / (30.44 * 86400) / most);
      const d = new Date(t0 * 1000); d.setHours(0, 0, 0, 0); d.setDate(1);
      for (d.setMonth(d.getMonth() + 1); d.getTime() / 1000 <= t1; d.setMonth(d.getMonth() + per))
        out.push({t: d.getTime() / 1000, label: d.getMonth() === 0 ? String(d.getFullYear()) : months[d.getMonth()]});
      return out;
    }
    if (step >= 86400) {
      const d = new Date(t0 * 1000); d.setHours(0, 0, 0, 0);
      const days = step / 86400;
      for (d.setDate(d.getDate() + 1); d.getTime() / 1000 <= t1; d.setDate(d.getDate() + days))
        out.push({t: d.getTime() / 1000, label: day(d)});
      return out;
    }
    const zone = new Date(t0 * 1000).getTimezoneOffset() * 60;
    for (let t = Math.ceil((t0 - zone) / step) * step + zone; t <= t1; t += step) {
      const d = new Date(t * 1000);
      // A midnight shows its date, so a range over days says which.
      out.push({t, label: d.getHours() === 0 && d.getMinutes() === 0 ? day(d) : clock(d)});
    }
    return out;
  }

  // Where a chip's curve breaks: a spacing well past the data's own (their
  // median at this range's step), so a logger at any interval draws one line.
  function gapLimit(points, step) {
    const d = [];
    for (let k = 1; k < points.length; ++k) d.push(points[k][0] - points[k - 1][0]);
    d.sort((a, b) => a - b);
    const typical = d.length ? d[Math.floor(d.length / 2)] : step;
    return 3 * Math.max(step, typical);
  }

  function renderPlot() {
    const svg = document.getElementById("plot");
    const w = svg.clientWidth || 600, h = svg.clientHeight || 300;
    const left = 62, right = 10, top = 10, bottom = 24;
    svg.setAttribute("viewBox", "0 0 " + w + " " + h);
    svg.replaceChildren();
    drawn = [];
    const data = ranges[range];
    const t1 = nowSeconds();
    if (!data) return;
    // The chosen range; a shorter history fills the width, ten minutes at least.
    let oldest = t1 - 600;
    for (const [, pts] of data.points) if (pts.length) oldest = Math.min(oldest, pts[0][0]);
    const t0 = Math.max(t1 - spans[range], oldest);
    let lo = Infinity, hi = -Infinity;
    for (const [, pts] of data.points)
      for (const p of pts) if (p[0] >= t0) { lo = Math.min(lo, shown(p[1])); hi = Math.max(hi, shown(p[1])); }
    svg.dataset.points = "0";
    svg.dataset.curves = "0";
    if (lo === Infinity) {
      svg.append(el("svg:text", {x: w / 2, y: h / 2, "text-anchor": "middle"}, "No good reading in this range yet"));
      return;
    }
    if (hi - lo < 1) { const m = (hi + lo) / 2; lo = m - 0.5; hi = m + 0.5; }
    const pad = (hi - lo) * 0.08; lo -= pad; hi += pad;
    const x = t => left + (t - t0) / (t1 - t0) * (w - left - right);
    const y = v => top + (hi - v) / (hi - lo) * (h - top - bottom);
    for (const v of ticks(lo, hi, h < 260 ? 4 : 5)) {
      svg.append(el("svg:line", {class: "grid", x1: left, x2: w - right, y1: y(v), y2: y(v)}));
      svg.append(el("svg:text", {x: left - 6, y: y(v) + 4, "text-anchor": "end"}, v + " " + unit()));
    }
    for (const tick of timeTicks(t0, t1, Math.max(2, Math.floor((w - left - right) / 90)))) {
      if (tick.t < t0) continue;
      svg.append(el("svg:line", {class: "grid", x1: x(tick.t), x2: x(tick.t), y1: top, y2: h - bottom}));
      const label = el("svg:text", {x: x(tick.t), y: h - 7, "text-anchor": "middle"}, tick.label);
      svg.append(label);
      // Kept inside the plot: a label at either end is moved in, not cut.
      const half = label.getBBox().width / 2;
      label.setAttribute("x", Math.min(Math.max(x(tick.t), half + 1), w - half - 1));
    }
    let i = 0, points = 0, curves = 0;
    for (const [chip, pts] of data.points) {
      const colour = colours[i++ % colours.length], name = info.has(chip) ? info.get(chip).name : chip;
      const inView = pts.filter(p => p[0] >= t0);
      const gap = gapLimit(inView, data.step);
      let run = [];
      const flush = () => {
        if (run.length > 1) svg.append(el("svg:polyline", {stroke: colour, points: run.join(" "), "data-chip": chip}));
        else if (run.length === 1) { const [cx, cy] = run[0].split(","); svg.append(el("svg:circle", {cx, cy, r: 2.5, fill: colour, "data-chip": chip})); }
        if (run.length) ++curves;
        run = [];
      };
      let prev = null;
      for (const p of inView) {
        if (prev !== null && p[0] - prev > gap) flush();
        const px = x(p[0]), py = y(shown(p[1]));
        run.push(px.toFixed(1) + "," + py.toFixed(1));
        drawn.push({px, py, t: p[0], c: p[1], name, colour});
        prev = p[0];
      }
      points += inView.length;
      flush();
    }
    svg.dataset.points = String(points);
    svg.dataset.curves = String(curves);
    svg.append(el("svg:g", {id: "marker"}));
    if (pointer) readout(pointer);
  }

  // The point nearest the pointer or finger, named with its time and value.
  function readout(ev) {
    const svg = document.getElementById("plot"), marker = document.getElementById("marker");
    if (!marker || !drawn.length) return;
    pointer = {clientX: ev.clientX, clientY: ev.clientY};
    const box = svg.getBoundingClientRect();
    const mx = ev.clientX - box.left, my = ev.clientY - box.top;
    let best = null, bestD = Infinity;
    for (const p of drawn) {
      const d = (p.px - mx) * (p.px - mx) + (p.py - my) * (p.py - my) / 4;
      if (d < bestD) { bestD = d; best = p; }
    }
    marker.replaceChildren(el("svg:circle", {class: "marker", cx: best.px, cy: best.py, r: 5, style: "stroke:" + best.colour}));
    const d = new Date(best.t * 1000);
    document.getElementById("readout").textContent = best.name + ": " + degrees(best.c) + " at " + day(d) + " " + clock(d) + ":" + two(d.getSeconds());
  }

  function take(b, forRange, whole) {
    board = b;
    clockOffset = Date.parse(b.time) - Date.now();
    let data = ranges[forRange];
    if (whole || !data) data = ranges[forRange] = {step: b.history_step_seconds, points: new Map()};
    const cut = nowSeconds() - spans[forRange];
    for (const c of b.chips) {
      info.set(c.chip, c);
      let pts = data.points.get(c.chip);
      if (!pts) data.points.set(c.chip, pts = []);
      // The answer's first step replaces what the page had of it.
      while (pts.length && pts[pts.length - 1][0] >= b.from) pts.pop();
      for (const p of c.history) pts.push(p);
      while (pts.length && pts[0][0] < cut) pts.shift();
    }
    document.getElementById("title").textContent = "Thermometers on " + b.host;
    lastAnswer = Date.now();
  }

  function showState() {
    const s = document.getElementById("state");
    if (!board) return;
    const quiet = (Date.now() - lastAnswer) / 1000;
    const stale = failing || quiet > Math.max(30, 3 * board.interval_seconds);
    s.className = stale ? "stale" : "";
    s.textContent = (stale ? "The logger has not answered for " + Math.round(quiet) + " s. " : "")
      + info.size + (info.size === 1 ? " thermometer" : " thermometers") + ", a reading every "
      + board.interval_seconds + " s" + (board.cycle_seconds === null ? "" : ", the last cycle took " + board.cycle_seconds.toFixed(2) + " s")
      + (board.adapter_faults ? ", " + board.adapter_faults + " cycles with an adapter fault" : "")
      + (board.history_source === "store" ? "" : "; no history on disk, the curves hold the last 24 h") + ".";
  }

  // The whole range the first time, then what is new since its last step.
  async function fetchRange(r) {
    const data = ranges[r];
    let since = 0;
    if (data) for (const [, pts] of data.points) if (pts.length) since = Math.max(since, pts[pts.length - 1][0]);
    const whole = !since;
    const query = "range=" + r + (whole ? "" : "&since=" + (Math.floor(since / data.step) * data.step - 1));
    const answer = await fetch("readings.json?" + query, {cache: "no-store"});
    if (!answer.ok) throw new Error("HTTP " + answer.status);
    take(await answer.json(), r, whole);
  }

  async function refresh() {
    try {
      await fetchRange(range);
      failing = false;
      renderTable(); renderPlot();
    } catch (e) {
      failing = true;  // shown as a logger that does not answer
      if (board) renderTable();
    }
    showState();
    setTimeout(refresh, 1000 * Math.max(2, Math.min(60, board ? board.interval_seconds : 5)));
  }

  for (const b of document.querySelectorAll("#ranges button"))
    b.addEventListener("click", async () => {
      range = b.dataset.r;
      history.replaceState(null, "", "#" + range);
      for (const o of document.querySelectorAll("#ranges button")) o.classList.toggle("on", o === b);
      document.getElementById("csv").href = "readings.csv?range=" + range;
      document.getElementById("readout").textContent = "";
      if (!ranges[range]) { try { await fetchRange(range); failing = false; } catch (e) { failing = true; } }
      if (board) { renderPlot(); showState(); }
    });
  for (const o of document.querySelectorAll("#ranges button")) o.classList.toggle("on", o.dataset.r === range);
  document.getElementById("csv").href = "readings.csv?range=" + range;
  const plot = document.getElementById("plot");
  plot.addEventListener("pointermove", readout);
  plot.addEventListener("pointerdown", readout);
  window.addEventListener("resize", () => { if (board) renderPlot(); });
  setInterval(() => { if (board) { renderTable(); showState(); } }, 5000);
  // For tests and scripts: the range shown and what its plot holds.
  window.qvr264Page = {range: () => range, drawn: () => drawn.length, choose: r => document.querySelector("#ranges button[data-r='" + r + "']").click()};
  refresh();
})();
</script>
</body>
</html>
)";

// Takes the temperature in sixteenths of a degree and divides by 16.0, not 16, to keep the
// fraction: 405 gives 25.3125 and the text 25.31, and -8 gives -0.50.
std::string twoDecimals(int32_t sixteenths)
{
    // The longest result, for the smallest int32_t, is -134217728.00: 13 characters and the
    // terminator, well within the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", sixteenths / 16.0);
    return text;
}

// The same as the script's markAlarm, for the page as it is first served.
std::string alarmLimits(const ChipRecord &c)
{
    // A chip without thresholds adds nothing to its name cell. The test also has to come before
    // the values below are read.
    if (!c.thresholds)
        return std::string();
    return "<span class=\"ids limits\">alarm \u2264 " + std::to_string(c.thresholds->low)
           + " or \u2265 " + std::to_string(c.thresholds->high) + " \u00b0C</span>";
}

// An alarm state that is not known counts as no alarm, as in the script, which marks a chip only
// when the value is exactly true. The same test in livePage sets the cell's alarm class, so mark
// and colour appear together.
std::string alarmMark(const ChipRecord &c)
{
    return c.last.alarm.value_or(false) ? "<span class=\"mark\" title=\"at or outside its alarm "
                                          "thresholds\">\u26a0 alarm</span>"
                                        : std::string();
}

}  // namespace

// Reads nothing but the snapshot it is given, so all rows show the same moment. With no chips the
// table body is empty, and the script can still fill it later.
std::string livePage(const BoardSnapshot &board)
{
    std::string out = kHead;
    // Escaped once and used twice, for the browser's title and for the heading. The script later
    // rewrites the heading from the host name without escaping, which suits it because it assigns
    // textContent, not markup.
    const std::string title = htmlEscape("Thermometers on " + board.host);
    out += title;
    out += kStyle;
    out += title;
    out += kTableHead;
    for (const ChipRecord &c : board.chips) {
        // Decides whether the temperature is printed at all. For any other status the cell has no
        // number, so an old or unset value is not taken for a reading, and the status cell gets
        // the class that colours it red.
        const bool ok = c.last.status == ReadingStatus::Ok;
        // The name and both IDs are escaped; the status and time texts go in as they are, so
        // statusText and isoUtcMillis must not return markup characters. For an alarmed chip at
        // 405 sixteenths, the temperature cell has the classes t and alarm and holds the mark,
        // then 25.31 °C. The last column gets the reading's UTC time instead of an age, because an
        // age fixed at serving time would be wrong soon after; the script puts a running age
        // there. Swatches are missing here and come with the script's first redraw.
        out += "<tr><td>" + htmlEscape(c.name) + "<span class=\"ids\">" + htmlEscape(c.boxId)
               + "</span><span class=\"ids\">" + htmlEscape(c.kernelName) + "</span>"
               + alarmLimits(c) + "</td><td class=\"t"
               + (c.last.alarm.value_or(false) ? " alarm" : "") + "\">" + alarmMark(c)
               + (ok ? twoDecimals(c.last.temperature.sixteenths) + " \u00b0C" : std::string())
               + "</td><td class=\"status" + (ok ? "" : " bad") + "\">" + statusText(c.last.status)
               + "</td><td>" + isoUtcMillis(c.last.time) + "</td></tr>\n";
    }
    // Has to come last: the script runs as soon as it is parsed and at once looks up the buttons,
    // the CSV link and the plot, which must exist by then. It also closes the table body that the
    // rows were added to.
    out += kTail;
    return out;
}

}  // namespace qvr264log
