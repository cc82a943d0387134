// Steps through the pages that tests/page-test wrote, in the one browser its
// plan names, which puppeteer-core drives with the system's executable:
// Chromium through the DevTools protocol, Firefox through WebDriver BiDi.
// At each step of each walk, by key, by button and by the slider, the lit
// line of code, the lit byte, the pointers' arrows, the caption and the
// variables shown must be those of the access that `explore --json` gives at
// that place; the legend and the result sentences explore's; Play must show
// every access in order and stop at the last, Pause must stop it; the
// console must show no error. On the widest page the page must fit its
// window, and along the long walk the lit byte must stay in view. In
// Chromium, which says what fonts drew a node, each glyph of the byte cells
// must be drawn by a font that has it.
//
// node tests/page-steps.mjs PLAN prints {"faults": [...]} on its standard
// output; the plan, written by tests/page-test, is JSON: browser (as
// puppeteer-core names it), executable, viewport, walks (each name, page and
// json, the files explore wrote), widest and long (a name and a page each,
// and the steps the long one has), picture (the walk, the access and the
// PNG to save, or null), and pages (pages of feedback to save as PNGs, each
// its page, the id of the part scrolled to the top or null, and the PNG).
import {execFileSync} from "node:child_process";
import {readFileSync} from "node:fs";
import {pathToFileURL} from "node:url";
import puppeteer from "puppeteer-core";

// Along the long walk, the lit byte is held in view at each of the first
// steps, which carry it past the window's width, and at every LONG_STRIDE-th
// after.
const LONG_FIRST_STEPS = 80;
const LONG_STRIDE = 211;
// Long enough for a browser to start, and for any page to play a walk
// through, on a loaded machine: a limit on a wait for what must happen,
// never a measure of speed; and how often, in milliseconds, a wait looks.
const PATIENCE = 60000;
const POLL = 100;

async function launch(plan) {
  const args = plan.browser === "chrome" && process.getuid() === 0 ? ["--no-sandbox"] : [];
  return puppeteer.launch({browser: plan.browser, executablePath: plan.executable, headless: true, args,
                           defaultViewport: plan.viewport, timeout: PATIENCE});
}

// The page, with what its console says as errors gathered for each page it opens.
async function open(plan) {
  const browser = await launch(plan);
  // A new tab, which Firefox, unlike the one it starts with, gives the viewport asked for.
  const tab = await browser.newPage();
  const errors = [];
  tab.on("console", message => {
    if (message.type() === "error") errors.push(message.text());
  });
  tab.on("pageerror", error => errors.push(String(error)));
  return {browser, tab, errors};
}

async function show(seen, file) {
  seen.errors.length = 0;
  await seen.tab.goto(pathToFileURL(file).href);
}

function consoleFaults(name, seen) {
  return seen.errors.map(error => `${name}: the console says ${error}`);
}

// What the page shows at a step: the line numbers of code and the bytes it
// lights, as [buffer, index], the text of each buffer's bytes now, the
// caption and the variables; whether the lit line and, where the code's box
// can hold it, its whole routine show in the box and the window; the texts
// a browser drew with their runs of spaces collapsed, and the labels cut.
function lit(tab) {
  return tab.evaluate(() => {
    const code = document.getElementById("code").getBoundingClientRect();
    const inView = (top, bottom) => top >= code.top && bottom <= code.bottom && top >= 0 && bottom <= innerHeight;
    // The lit line's routine: the rows of code between the gaps around it.
    const row = document.querySelector("#code .lit");
    let [from, to] = [row, row];
    while (from?.previousElementSibling?.classList.contains("line")) from = from.previousElementSibling;
    while (to?.nextElementSibling?.classList.contains("line")) to = to.nextElementSibling;
    const routine = row && [from.getBoundingClientRect().top, to.getBoundingClientRect().bottom];
    const fits = routine && routine[1] - routine[0] <= document.getElementById("code").clientHeight;
    const texts = [...document.querySelectorAll("#caption, #variables, #outcome, .label")];
    return {
      lineInView: row !== null && inView(row.getBoundingClientRect().top, row.getBoundingClientRect().bottom),
      routineInView: !fits || inView(...routine),
      collapsed: texts.filter(text => text.innerText !== text.textContent).map(text => text.textContent),
      cut: [...document.querySelectorAll(".label")].filter(label => label.scrollWidth > label.clientWidth)
        .map(label => label.textContent),
      now: [...document.querySelectorAll(".cell[data-buffer]")].reduce((bytes, cell) => {
        bytes[cell.dataset.buffer] = (bytes[cell.dataset.buffer] || []).concat(cell.textContent);
        return bytes;
      }, {}),
      lines: [...document.querySelectorAll("#code .lit")].map(line => Number(line.dataset.line)),
      cells: [...document.querySelectorAll(".cell.lit")].map(cell => [Number(cell.dataset.buffer),
                                                                      Number(cell.dataset.index)]),
      caption: document.getElementById("caption").textContent,
      arrows: [...document.querySelectorAll(".pointer")].map(arrow => [arrow.dataset.variable,
                                                                       Number(arrow.dataset.buffer),
                                                                       Number(arrow.dataset.index)]),
      variables: document.getElementById("variables").textContent,
      outside: document.querySelectorAll(".cell.lit.outside").length,
      step: Number(document.getElementById("step").value),
    };
  });
}

// Where an access outside its buffer fell, as the caption must say it:
// before or past the end of a call's buffer, in the tool's room, or past the
// end of one of main's variables as declared; null inside.
function fellOutside(access, buffers) {
  const buffer = buffers[access.buffer];
  if (buffer.room && access.index < 0) return `before ${buffer.name}`;
  if ((buffer.room && access.index >= buffer.size) || (buffer.declared > 0 && access.index >= buffer.declared))
    return `past the end of ${buffer.name}`;
  return null;
}

// The arrows the page must draw at an access: each pointer of its function
// into a buffer, over the byte it points at, where it is drawn.
function arrowsOf(access, columns) {
  return access.variables
    .filter(variable => variable.kind === "pointer" && columns.first <= variable.index &&
                        variable.index <= columns.last)
    .map(variable => [variable.name, variable.buffer, variable.index]);
}

// A value as a fault names it.
function literal(value) {
  return JSON.stringify(value);
}

function sorted(arrows) {
  return [...arrows].sort((one, other) => literal(one).localeCompare(literal(other)));
}

// The glyphs of each buffer's bytes as they stand after access number
// (from 1), in the columns drawn.
function bytesNow(walk, number) {
  const now = {};
  walk.buffers.forEach((buffer, b) => {
    const bytes = buffer.before.slice();
    for (const access of walk.accesses.slice(0, number))
      if (access.kind === "write" && access.buffer === b) bytes[access.index - buffer.first] = access.value;
    const shown = bytes.map((byte, at) => [buffer.first + at, byte])
      .filter(([i]) => walk.columns.first <= i && i <= walk.columns.last);
    if (shown.length > 0) now[b] = shown.map(([, byte]) => walk.glyphs[byte]);
  });
  return now;
}

// A variable as the page must word it: a pointer as its buffer and how far,
// with the sign of the way (s - 1, s + 2), a character as its literal, a count
// as its value.
function worded(variable) {
  const value = {
    pointer: () => `${variable.points_into} ${variable.index < 0 ? "-" : "+"} ${Math.abs(variable.index)}`,
    null: () => "nullptr", outside: () => "outside every buffer", integer: () => String(variable.value),
    character: () => variable.character,
  }[variable.kind];
  if (value === undefined) return `${variable.name} ${variable.kind === "optimised out" ? "optimised out" : "not known here"}`;
  return `${variable.name} = ${value()}`;
}

function variablesOf(access) {
  return access.variables.length === 0 ? "" : `${access.function}'s variables: ${access.variables.map(worded).join(", ")}`;
}

function whose(access) {
  const inlined = access.inlined_into.join(", itself inlined into ");
  return access.function + (inlined ? ` (inlined into ${inlined})` : "");
}

// That the page shows access number (from 1) of the walk.
async function check(stepper, number, how) {
  const {name, tab, walk, faults} = stepper;
  const access = walk.accesses[number - 1];
  const shown = await lit(tab);
  const fell = fellOutside(access, walk.buffers);
  const wanted = {lines: [access.line], cells: [[access.buffer, access.index]], step: number,
                  arrows: sorted(arrowsOf(access, walk.columns)), outside: fell === null ? 0 : 1,
                  now: bytesNow(walk, number), variables: variablesOf(access), lineInView: access.line !== null,
                  routineInView: true, collapsed: [], cut: []};
  const got = {lines: shown.lines, cells: shown.cells, step: shown.step, arrows: sorted(shown.arrows),
               outside: shown.outside, now: shown.now, variables: shown.variables, lineInView: shown.lineInView,
               routineInView: shown.routineInView, collapsed: shown.collapsed, cut: shown.cut};
  const at = `${name}, ${how}, access ${number}`;
  if (literal(got) !== literal(wanted))
    faults.push(`${at}: the page lit ${literal(got)}, the walk has ${literal(wanted)}`);
  const start = `access ${number} of ${walk.accesses.length}: ${whose(access)} ${access.kind}s `;
  if (!shown.caption.startsWith(start))
    faults.push(`${at}: caption ${literal(shown.caption)}, not starting ${literal(start)}`);
  if (fell !== null && !shown.caption.includes(fell))
    faults.push(`${at}: caption ${literal(shown.caption)} does not say the access fell ${fell}`);
}

async function blur(tab) {
  await tab.evaluate(() => document.activeElement.blur());
}

// Moves the slider to access number, as a drag would.
async function slide(tab, number) {
  await tab.evaluate(to => {
    const slider = document.getElementById("step");
    slider.value = to;
    slider.dispatchEvent(new Event("input"));
  }, number);
}

// The numbers from first to last, up.
function numbers(first, last) {
  const all = [];
  for (let number = first; number <= last; ++number) all.push(number);
  return all;
}

async function stepThrough(stepper) {
  const {tab} = stepper;
  const last = stepper.walk.accesses.length;
  await blur(tab);
  await tab.keyboard.press("End");
  await check(stepper, last, "after End");
  await tab.keyboard.press("Home");
  for (const number of numbers(1, last)) {
    await check(stepper, number, "by the right arrow");
    await tab.keyboard.press("ArrowRight");
  }
  await check(stepper, last, "past the last by the right arrow");
  for (const number of numbers(1, last).reverse()) {
    await check(stepper, number, "by the left arrow");
    await tab.keyboard.press("ArrowLeft");
  }
  await tab.click("#last");
  await check(stepper, last, "after Last");
  await tab.click("#first");
  for (const number of numbers(1, last)) {
    await check(stepper, number, "by Next");
    await tab.click("#next");
  }
  for (const number of numbers(1, last).reverse()) {
    await check(stepper, number, "by Previous");
    await tab.click("#previous");
  }
  for (const number of numbers(1, last).reverse()) {
    await slide(tab, number);
    await check(stepper, number, "by the slider");
  }
}

// The result sentences the page ends with, at the last access, must be explore's.
async function outcomeFaults(name, tab, walk) {
  await tab.click("#last");
  const shown = await tab.$eval("#outcome", outcome => outcome.textContent);
  const wanted = walk.outcome.sentences + walk.outcome.summary;
  if (shown.trim() === wanted.trim()) return [];
  return [`${name}: the page ends with ${literal(shown)}, explore with ${literal(wanted)}`];
}

// At the last access, the bytes each buffer holds now are striped past the
// terminator that explore says ends its string after the call, and only those.
async function stripeFaults(name, tab, walk) {
  await tab.click("#last");
  const shown = await tab.evaluate(() => [...document.querySelectorAll(".cell[data-buffer].past-terminator")]
    .map(cell => [Number(cell.dataset.buffer), Number(cell.dataset.index)]));
  const wanted = walk.buffers.flatMap((buffer, b) => numbers(buffer.end_after + 1, buffer.size - 1).map(i => [b, i]));
  if (literal(shown) === literal(wanted)) return [];
  return [`${name}: at the last access the page stripes ${literal(shown)}, past the terminators ${literal(wanted)}`];
}

// The page's legend must be explore's, entry by entry, then the keys.
async function legendFaults(name, tab, walk) {
  const shown = await tab.$eval("#legend", legend => legend.textContent);
  const wanted = walk.legend.map(entry => `${entry}; `).join("") + "keys: ";
  return shown.startsWith(wanted) ? [] : [`${name}: the page's legend ${literal(shown)}, explore's ${literal(wanted)}`];
}

// The rows of the code as the page must show them: each line, its number
// before its text, and a gap mark where lines are left out, and only there.
async function codeFaults(name, tab, walk) {
  const shown = await tab.evaluate(() => [...document.querySelectorAll("#code > *")].map(row => row.textContent));
  const wanted = [];
  walk.source.lines.forEach((line, at) => {
    if (at > 0 && line.number !== walk.source.lines[at - 1].number + 1) wanted.push("…");
    wanted.push(`${line.number}${line.text}`);
  });
  return literal(shown) === literal(wanted) ? [] : [`${name}: the code shows ${literal(shown)}, not ${literal(wanted)}`];
}

// The terminator's glyph, ␀, stacks its three letters: each reads as well as
// a capital letter of the other bytes where the glyph, as drawn, is at least
// twice as tall as one. Measured as the browser draws text in the cells' fonts.
async function terminatorFaults(name, tab) {
  const [terminator, capital] = await tab.evaluate(() => {
    const cell = document.querySelector(".cell.terminator");
    if (cell === null) return [null, null];
    const context = document.createElement("canvas").getContext("2d");
    const height = (shown, text) => {
      const style = getComputedStyle(shown);
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const measured = context.measureText(text);
      return measured.actualBoundingBoxAscent + measured.actualBoundingBoxDescent;
    };
    return [height(cell, cell.textContent), height(cell.closest(".buffer"), "K")];
  });
  if (terminator === null || terminator >= 2 * capital) return [];
  return [`${name}: the terminator is drawn ${terminator} px tall, less than twice a capital's ${capital} px`];
}

// The PostScript names of the fonts that fontconfig says have the character.
function fontsWith(character) {
  const listed = execFileSync("fc-list", [`:charset=${character.codePointAt(0).toString(16)}`, "postscriptname"],
                              {encoding: "utf8"});
  return new Set(listed.split("\n").filter(line => line.includes("=")).map(line => line.split("=")[1].trim()));
}

// Each glyph the byte cells show must be drawn by fonts that have it, as
// Chromium reports the fonts it drew a cell's text with. Chromium draws a
// glyph no font has as a box in the first font named, so a font's name alone
// says nothing.
async function glyphFaults(name, tab) {
  const cdp = await tab.createCDPSession();
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const {root} = await cdp.send("DOM.getDocument");
  const {nodeIds} = await cdp.send("DOM.querySelectorAll", {nodeId: root.nodeId, selector: ".cell"});
  const glyphs = new Map();
  for (const cell of nodeIds) {
    const {node} = await cdp.send("DOM.describeNode", {nodeId: cell, depth: 1});
    if (!glyphs.has(node.children[0].nodeValue)) glyphs.set(node.children[0].nodeValue, cell);
  }
  const faults = [];
  for (const [glyph, cell] of glyphs) {
    const {fonts} = await cdp.send("CSS.getPlatformFontsForNode", {nodeId: cell});
    const having = fontsWith(glyph);
    const lacking = [...new Set(fonts.map(font => font.postScriptName).filter(font => !having.has(font)))].sort();
    if (lacking.length > 0)
      faults.push(`${name}: ${glyph} is drawn in ${lacking.join(", ")}, which has no glyph for it` +
                  " (FreeMono, which the page names first, has them all: install fonts-freefont-ttf)");
  }
  await cdp.detach();
  return faults;
}

function shownStep(tab) {
  return tab.$eval("#step", slider => Number(slider.value));
}

async function setPace(tab, milliseconds) {
  await tab.locator("#pace").fill(String(milliseconds));
}

// Waits until the page's test holds, at most PATIENCE; whether it held.
async function waitedFor(tab, test) {
  try {
    await tab.waitForFunction(test, {timeout: PATIENCE, polling: POLL});
    return true;
  } catch (error) {
    if (error.name === "TimeoutError") return false;
    throw error;
  }
}

// Play at the fastest pace, from the first access: the captions shown must
// go forward one access at a time to the last, where Play stops.
async function playFaults(name, tab, last) {
  await tab.click("#first");
  await setPace(tab, await tab.$eval("#pace", pace => pace.min));
  // Every caption the page shows from here on, as its access number.
  await tab.evaluate(() => {
    window.captions = [];
    new MutationObserver(changes => {
      for (const change of changes)
        for (const node of change.addedNodes)
          window.captions.push(Number(/^access (\d+) of/.exec(node.textContent)[1]));
    }).observe(document.getElementById("caption"), {childList: true});
  });
  await tab.click("#play");
  if (!(await waitedFor(tab, () => document.getElementById("play").textContent === "Play")))
    return [`${name}: Play had not stopped after ${PATIENCE / 1000} s, at access ${await shownStep(tab)} of ${last}`];
  const captions = await tab.evaluate(() => window.captions);
  const wanted = numbers(2, last);
  const stopped = await shownStep(tab);
  if (literal(captions) !== literal(wanted) || stopped !== last)
    return [`${name}: Play showed the accesses ${literal(captions)} and stopped at ${stopped}, ` +
            `not ${literal(wanted)} and ${last}`];
  return [];
}

// Paused while playing, the page must stay at the access it shows. On the
// widest walk's page, at this pace, Play runs for many seconds before its
// end, so the pause comes while it plays.
async function pauseFaults(name, tab) {
  const pace = 100;
  await tab.click("#first");
  await setPace(tab, pace);
  await tab.click("#play");
  if (!(await waitedFor(tab, () => Number(document.getElementById("step").value) > 1)))
    return [`${name}: Play had not moved past the first access after ${PATIENCE / 1000} s`];
  await tab.click("#play");
  const pausedAt = await shownStep(tab);
  await new Promise(resolve => setTimeout(resolve, 10 * pace));
  const now = await shownStep(tab);
  const button = await tab.$eval("#play", play => play.textContent);
  if (now !== pausedAt || button !== "Play")
    return [`${name}: paused at access ${pausedAt}, ten paces later the page shows access ${now} ` +
            `and its button reads ${literal(button)}`];
  return [];
}

async function widthFaults(name, tab) {
  const [width, seen] = await tab.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  return width <= seen ? [] : [`${name}: the page is ${width} px wide in a ${seen} px window`];
}

// Whether a lit byte shows whole in its buffer's drawing, right of the labels.
function litInView(tab) {
  return tab.evaluate(() => {
    const cell = document.querySelector(".cell.lit");
    if (cell === null) return false;
    const scroller = cell.closest(".scroller");
    const [c, s, l] = [cell, scroller, scroller.querySelector(".label")].map(shown => shown.getBoundingClientRect());
    return c.left >= l.right - 1 && c.right <= s.right + 1;
  });
}

// Along the long walk, by the right arrow and by the slider, the lit byte in view.
async function viewFaults(name, tab, steps) {
  const count = Number(await tab.$eval("#step", slider => slider.max));
  const faults = count === steps ? [] : [`${name}: the walk has ${count} steps, not ${steps}`];
  await blur(tab);
  for (const number of numbers(1, LONG_FIRST_STEPS)) {
    if (!(await litInView(tab)))
      faults.push(`${name}, by the right arrow, access ${number}: the lit byte is out of view`);
    await tab.keyboard.press("ArrowRight");
  }
  const strides = [];
  for (let number = LONG_FIRST_STEPS; number < count; number += LONG_STRIDE) strides.push(number);
  for (const number of [...strides, count, 1]) {
    await slide(tab, number);
    if (!(await litInView(tab))) faults.push(`${name}, by the slider, access ${number}: the lit byte is out of view`);
  }
  return faults;
}

// The picture's walk at its access, freshly opened, saved as a PNG.
async function takePicture(seen, page, picture) {
  await show(seen, page);
  await seen.tab.focus("#step");
  await seen.tab.keyboard.press("Home");
  for (let number = 1; number < picture.access; ++number) await seen.tab.keyboard.press("ArrowRight");
  await seen.tab.screenshot({path: picture.file});
}

// A page of feedback, freshly opened, at its top or with a part of it at
// the top of the window, saved as a PNG.
async function takePagePicture(seen, {page, part, file}) {
  await show(seen, page);
  if (part !== null) await seen.tab.$eval(`#${part}`, element => element.scrollIntoView());
  await seen.tab.screenshot({path: file});
}

// The document a walk is drawn in: the tab's own, or that of a frame of it,
// as a page of the grader's feedback holds each walk, given the focus for
// the keys that the tab sends.
async function walkView(tab, frame) {
  if (frame === undefined) return tab;
  const inner = await (await tab.waitForSelector(frame)).contentFrame();
  await inner.waitForSelector("#caption");
  await inner.focus("#step");
  return {
    evaluate: (...asked) => inner.evaluate(...asked),
    $eval: (...asked) => inner.$eval(...asked),
    click: selector => inner.click(selector),
    locator: selector => inner.locator(selector),
    waitForFunction: (...asked) => inner.waitForFunction(...asked),
    keyboard: tab.keyboard,
  };
}

// Everything the page of one walk must do.
async function walkFaults(plan, seen, {name, page, json, frame}) {
  const walk = JSON.parse(readFileSync(json, "utf8"));
  await show(seen, page);
  // A page whose script failed, as one whose walk a string cut short, shows nothing to step through.
  if (seen.errors.length > 0) return consoleFaults(name, seen);
  const tab = await walkView(seen.tab, frame);
  // Chromium says which fonts drew the nodes of the tab's own document alone.
  const saysFonts = plan.browser === "chrome" && frame === undefined;
  let faults = (saysFonts ? await glyphFaults(name, tab) : []).concat(await codeFaults(name, tab, walk),
                                                                      await terminatorFaults(name, tab));
  const stepper = {name, tab, walk, faults: []};
  await stepThrough(stepper);
  faults = faults.concat(stepper.faults, await outcomeFaults(name, tab, walk));
  faults = faults.concat(await stripeFaults(name, tab, walk));
  // At the last access, whose lit cell is drawn bold: after a write of the
  // terminator, in a face that may lack it.
  if (saysFonts) faults = faults.concat(await glyphFaults(name, tab));
  faults = faults.concat(await legendFaults(name, tab, walk), await playFaults(name, tab, walk.accesses.length),
                         consoleFaults(name, seen));
  if (plan.picture !== null && plan.picture.walk === name) await takePicture(seen, page, plan.picture);
  return faults;
}

// Markup that a page of feedback must hold as text alone, in its own
// document and its frames': an element that runs or loads anything, but
// the scripts of explore's page, one a frame.
async function feedbackFaults(seen, {name, page, title, source}) {
  await show(seen, page);
  const frames = seen.tab.frames();
  const faults = [];
  for (const frame of frames) {
    await frame.waitForFunction(() => document.readyState === "complete", {timeout: PATIENCE, polling: POLL});
    const found = await frame.evaluate(() => ({
      elements: [...document.querySelectorAll("img, object, embed, link, base, meta[http-equiv=refresh]")].length,
      handlers: [...document.querySelectorAll("*")].filter(element => [...element.attributes].some(
        attribute => attribute.name.startsWith("on"))).length,
      scripts: document.scripts.length,
    }));
    const wanted = {elements: 0, handlers: 0, scripts: frame === seen.tab.mainFrame() ? 0 : 2};
    if (literal(found) !== literal(wanted))
      faults.push(`${name}: a document of its page holds ${literal(found)}, not ${literal(wanted)}`);
  }
  const shown = await seen.tab.evaluate(() => [document.title, document.getElementById("source").textContent]);
  if (shown[0] !== title) faults.push(`${name}: its page's title is ${literal(shown[0])}, not ${literal(title)}`);
  if (shown[1] !== source) faults.push(`${name}: its page shows another source than the copy's`);
  return faults.concat(consoleFaults(name, seen));
}

async function faultsOf(plan) {
  const seen = await open(plan);
  try {
    let faults = [];
    for (const walk of plan.walks) faults = faults.concat(await walkFaults(plan, seen, walk));
    for (const page of plan.feedback) faults = faults.concat(await feedbackFaults(seen, page));
    for (const picture of plan.pages) await takePagePicture(seen, picture);
    const {widest, long} = plan;
    await show(seen, widest.page);
    faults = faults.concat(await widthFaults(widest.name, seen.tab), await pauseFaults(widest.name, seen.tab),
                           consoleFaults(widest.name, seen));
    await show(seen, long.page);
    return faults.concat(await viewFaults(long.name, seen.tab, long.steps), consoleFaults(long.name, seen));
  } finally {
    await seen.browser.close();
  }
}

const plan = JSON.parse(readFileSync(process.argv[2], "utf8"));
process.stdout.write(JSON.stringify({faults: await faultsOf(plan)}) + "\n");
