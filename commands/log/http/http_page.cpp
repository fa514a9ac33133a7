#include "commands/log/http/http_page.h"

#include <cstdio>

#include "commands/log/output/line_format.h"

namespace qvr264log {

const char kPageSecurityPolicy[] =
    "default-src 'none'; connect-src 'self'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

std::string htmlEscape(const std::string &text)
{
    std::string out;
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

const char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>)";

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
svg { width: 100%; height: 300px; display: block; }
svg text { fill: var(--muted); font-size: 11px; }
svg .grid { stroke: var(--line); stroke-width: 1; }
svg polyline { fill: none; stroke-width: 2; stroke-linejoin: round; }
svg circle { stroke: var(--bg); stroke-width: 1.5; }
@media (max-width: 600px) { body { padding: 8px; } th, td { padding: 5px 4px; } .ids { display: block; } svg { height: 240px; } }
</style>
</head>
<body>
<h1 id="title">)";

const char kTableHead[] = R"(</h1>
<p id="state">Readings as the page was served; the page updates itself.</p>
<div class="scroll"><table>
<thead><tr><th>Name and IDs</th><th class="t">Temperature</th><th>Status</th><th>Age</th></tr></thead>
<tbody id="chips">
)";

const char kTail[] = R"(</tbody>
</table></div>
<div id="plotbox">
<div id="ranges"><button data-h="1">1 h</button><button data-h="6" class="on">6 h</button><button data-h="24">24 h</button></div>
<svg id="plot" role="img" aria-label="Temperatures of the last hours"></svg>
</div>
<script>
"use strict";
(function () {
  const colours = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"];
  const svgNs = "http://www.w3.org/2000/svg";
  const chips = new Map();  // chip ID -> {info, points: [[unix s, °C], ...]}
  let board = null, since = 0, hours = 6, clockOffset = 0, lastAnswer = 0;

  function el(tag, attrs, text) {
    const e = tag.startsWith("svg:") ? document.createElementNS(svgNs, tag.slice(4)) : document.createElement(tag);
    for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function nowSeconds() { return (Date.now() + clockOffset) / 1000; }
  function age(iso) {
    if (!iso) return "";
    const s = Math.max(0, Math.round(nowSeconds() - Date.parse(iso) / 1000));
    if (s < 120) return s + " s";
    if (s < 7200) return Math.round(s / 60) + " min";
    return Math.round(s / 3600) + " h";
  }
  function degrees(c) { return c === null ? "" : c.toFixed(2) + " \u00b0C"; }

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
    for (const [, chip] of chips) {
      const c = chip.info, tr = el("tr");
      const name = el("td");
      name.append(el("span", {class: "swatch", style: "background:" + colours[i++ % colours.length]}), c.name,
                  el("span", {class: "ids"}, c.chip), el("span", {class: "ids"}, c.kernel_name));
      tr.append(name, el("td", {class: "t"}, degrees(c.celsius)),
                el("td", {class: "status" + (c.status === "ok" ? "" : " bad")}, c.status),
                el("td", {}, age(c.status === "ok" ? c.time : c.last_good_time)));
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

  function renderPlot() {
    const svg = document.getElementById("plot");
    const w = svg.clientWidth || 600, h = svg.clientHeight || 300;
    const left = 44, right = 8, top = 8, bottom = 22;
    svg.setAttribute("viewBox", "0 0 " + w + " " + h);
    svg.replaceChildren();
    // Up to the chosen hours: a shorter history fills the width, ten minutes at least.
    const t1 = nowSeconds();
    let oldest = t1 - 600;
    for (const [, chip] of chips) if (chip.points.length) oldest = Math.min(oldest, chip.points[0][0]);
    const t0 = Math.max(t1 - hours * 3600, oldest);
    let lo = Infinity, hi = -Infinity;
    for (const [, chip] of chips)
      for (const p of chip.points) if (p[0] >= t0) { lo = Math.min(lo, p[1]); hi = Math.max(hi, p[1]); }
    if (lo === Infinity) {
      svg.append(el("svg:text", {x: w / 2, y: h / 2, "text-anchor": "middle"}, "No good reading in the last " + hours + " h yet"));
      return;
    }
    if (hi - lo < 1) { const m = (hi + lo) / 2; lo = m - 0.5; hi = m + 0.5; }
    const pad = (hi - lo) * 0.08; lo -= pad; hi += pad;
    const x = t => left + (t - t0) / (t1 - t0) * (w - left - right);
    const y = v => top + (hi - v) / (hi - lo) * (h - top - bottom);
    for (const v of ticks(lo, hi, 5)) {
      svg.append(el("svg:line", {class: "grid", x1: left, x2: w - right, y1: y(v), y2: y(v)}));
      svg.append(el("svg:text", {x: left - 4, y: y(v) + 4, "text-anchor": "end"}, v + "\u00b0"));
    }
    const step = 60 * [1, 2, 5, 10, 15, 30, 60, 120, 240, 360].find(m => (t1 - t0) / (60 * m) <= (w < 500 ? 4 : 8));
    for (let t = Math.ceil(t0 / step) * step; t <= t1; t += step) {
      const d = new Date(t * 1000);
      svg.append(el("svg:line", {class: "grid", x1: x(t), x2: x(t), y1: top, y2: h - bottom}));
      svg.append(el("svg:text", {x: x(t), y: h - 6, "text-anchor": "middle"},
                    String(d.getHours()).padStart(2, "0") + ":" + String(d.getMinutes()).padStart(2, "0")));
    }
    // A gap of more than a few cycles is a gap in the curve, not a straight line across it.
    const gap = 3 * Math.max(board.interval_seconds, board.history_step_seconds);
    let i = 0;
    for (const [, chip] of chips) {
      const colour = colours[i++ % colours.length];
      let run = [], prev = null;
      const flush = () => {
        if (run.length) svg.append(el("svg:polyline", {stroke: colour, points: run.join(" ")}));
        run = [];
      };
      for (const p of chip.points) {
        if (p[0] < t0) continue;
        if (prev !== null && p[0] - prev > gap) flush();
        run.push(x(p[0]).toFixed(1) + "," + y(p[1]).toFixed(1));
        prev = p[0];
      }
      const last = run[run.length - 1];
      flush();
      // The latest point as a dot, so a curve of one point shows too.
      if (last) { const [cx, cy] = last.split(","); svg.append(el("svg:circle", {cx, cy, r: 3.5, fill: colour})); }
    }
  }

  function take(b) {
    board = b;
    clockOffset = Date.parse(b.time) - Date.now();
    const cut = nowSeconds() - b.history_span_seconds;
    for (const c of b.chips) {
      let chip = chips.get(c.chip);
      if (!chip) chips.set(c.chip, chip = {points: []});
      chip.info = c;
      // One point per step, the latest, as the logger keeps them.
      for (const p of c.history) {
        if (p[0] <= since) continue;
        const n = chip.points.length, step = b.history_step_seconds;
        if (n && Math.floor(chip.points[n - 1][0] / step) === Math.floor(p[0] / step)) chip.points[n - 1] = p;
        else chip.points.push(p);
      }
      while (chip.points.length && chip.points[0][0] < cut) chip.points.shift();
    }
    for (const c of b.chips) for (const p of c.history) since = Math.max(since, p[0]);
    document.getElementById("title").textContent = "Thermometers on " + b.host;
    lastAnswer = Date.now();
  }

  function showState() {
    const s = document.getElementById("state");
    if (!board) return;
    const quiet = (Date.now() - lastAnswer) / 1000;
    const stale = quiet > Math.max(30, 3 * board.interval_seconds);
    s.className = stale ? "stale" : "";
    s.textContent = (stale ? "The logger has not answered for " + Math.round(quiet) + " s. " : "")
      + chips.size + (chips.size === 1 ? " thermometer" : " thermometers") + ", a reading every "
      + board.interval_seconds + " s" + (board.cycle_seconds === null ? "" : ", the last cycle took " + board.cycle_seconds.toFixed(2) + " s")
      + (board.adapter_faults ? ", " + board.adapter_faults + " cycles with an adapter fault" : "") + ".";
  }

  async function refresh() {
    try {
      // The day so far at one point a minute, then each cycle's new points.
      const answer = await fetch("readings.json?since=" + since + (since ? "" : "&every=60"), {cache: "no-store"});
      if (answer.ok) { take(await answer.json()); renderTable(); renderPlot(); }
    } catch (e) { /* shown as a logger that does not answer */ }
    showState();
    setTimeout(refresh, 1000 * Math.max(2, Math.min(60, board ? board.interval_seconds : 5)));
  }

  for (const b of document.querySelectorAll("#ranges button"))
    b.addEventListener("click", () => {
      hours = +b.dataset.h;
      for (const o of document.querySelectorAll("#ranges button")) o.classList.toggle("on", o === b);
      if (board) renderPlot();
    });
  window.addEventListener("resize", () => { if (board) renderPlot(); });
  setInterval(() => { if (board) { renderTable(); showState(); } }, 5000);
  refresh();
})();
</script>
</body>
</html>
)";

std::string twoDecimals(int32_t sixteenths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", sixteenths / 16.0);
    return text;
}

// The same as the script's markAlarm, for the page as it is first served.
std::string alarmLimits(const ChipRecord &c)
{
    if (!c.thresholds)
        return std::string();
    return "<span class=\"ids limits\">alarm \u2264 " + std::to_string(c.thresholds->low)
           + " or \u2265 " + std::to_string(c.thresholds->high) + " \u00b0C</span>";
}

std::string alarmMark(const ChipRecord &c)
{
    return c.last.alarm.value_or(false) ? "<span class=\"mark\" title=\"at or outside its alarm "
                                          "thresholds\">\u26a0 alarm</span>"
                                        : std::string();
}

}  // namespace

std::string livePage(const BoardSnapshot &board)
{
    std::string out = kHead;
    const std::string title = htmlEscape("Thermometers on " + board.host);
    out += title;
    out += kStyle;
    out += title;
    out += kTableHead;
    for (const ChipRecord &c : board.chips) {
        const bool ok = c.last.status == ReadingStatus::Ok;
        out += "<tr><td>" + htmlEscape(c.name) + "<span class=\"ids\">" + htmlEscape(c.boxId)
               + "</span><span class=\"ids\">" + htmlEscape(c.kernelName) + "</span>"
               + alarmLimits(c) + "</td><td class=\"t"
               + (c.last.alarm.value_or(false) ? " alarm" : "") + "\">" + alarmMark(c)
               + (ok ? twoDecimals(c.last.temperature.sixteenths) + " \u00b0C" : std::string())
               + "</td><td class=\"status" + (ok ? "" : " bad") + "\">" + statusText(c.last.status)
               + "</td><td>" + isoUtcMillis(c.last.time) + "</td></tr>\n";
    }
    out += kTail;
    return out;
}

}  // namespace qvr264log
