// Runs the player page's script over a page of one clip and checks what the video element is
// given to play: the listed files in order, as URLs relative to the page.
// node player_script_test.js <player.js>
"use strict";
const fs = require("fs");
const vm = require("vm");
const assert = require("assert");

function element(props) {
  return Object.assign({
    listeners: {},
    addEventListener(kind, fn) { this.listeners[kind] = fn; },
    querySelector() { return null; },
    querySelectorAll() { return []; },
    getAttribute() { return null; },
  }, props);
}

// The sources a clip of these files plays, the first and those that follow each end; the files
// of the indices in broken fail to load instead of ending.
function played(script, files, broken = []) {
  const sources = [];
  const items = files.map((f) => ({ textContent: "\n\t" + f + "\n" }));
  const list = element({ querySelectorAll: (s) => (s === "li" ? items : []) });
  const video = element({ querySelector: (s) => (s === "ul" ? list : null), play() {} });
  Object.defineProperty(video, "src", { set(value) { sources.push(value); } });
  const clip = element({ querySelectorAll: (s) => (s === "video" ? [video] : []) });
  const document = element({ querySelectorAll: (s) => (s === ".cameraContainer .clip" ? [clip] : []) });
  vm.runInNewContext(script, { document });
  document.listeners.DOMContentLoaded();
  // The file loaded last ends or fails, until no other one is loaded.
  for (let loaded = sources.length; loaded <= files.length; loaded = sources.length) {
    const listener = video.listeners[broken.includes(loaded - 1) ? "error" : "ended"];
    if (listener) listener();
    if (sources.length === loaded) break;
  }
  return sources;
}

const script = fs.readFileSync(process.argv[2], "utf8");
const cases = [
  { files: ["videos/Entrance_2024-03-05T14-07-31_2024-03-05T14-07-41.mp4"],
    expected: ["videos/Entrance_2024-03-05T14-07-31_2024-03-05T14-07-41.mp4"] },
  // A '#' would end the path at the fragment, a '%' start an escape.
  { files: ["videos/Gate #2_x.mp4", "videos/Gate #2_x_1.mp4"],
    expected: ["videos/Gate%20%232_x.mp4", "videos/Gate%20%232_x_1.mp4"] },
  { files: ["videos/100%_x.mp4"], expected: ["videos/100%25_x.mp4"] },
  { files: ["videos/Café & <Hall>_x.mp4"], expected: ["videos/Caf%C3%A9%20%26%20%3CHall%3E_x.mp4"] },
  // A file that cannot be played gives way to the next one, wherever it lies in the clip.
  { files: ["videos/a.mp4", "videos/a_1.mp4", "videos/a_2.mp4"], broken: [0],
    expected: ["videos/a.mp4", "videos/a_1.mp4", "videos/a_2.mp4"] },
  { files: ["videos/a.mp4", "videos/a_1.mp4", "videos/a_2.mp4"], broken: [1],
    expected: ["videos/a.mp4", "videos/a_1.mp4", "videos/a_2.mp4"] },
];
let failed = 0;
for (const c of cases) {
  try {
    assert.deepStrictEqual(played(script, c.files, c.broken), c.expected);
  } catch (e) {
    ++failed;
    console.log(e.message);
  }
}
console.log(`${cases.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
