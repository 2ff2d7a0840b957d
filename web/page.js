// The page around dosfx.wasm: it gathers the files and settings, hands
// them to the host library (web/dosfx_web.cpp) on emscripten's memory file
// system, offers what it built for download, and runs the installer in
// DOSBox-X (the npm package `emulators`) with the keys typed on its screen.
// Everything it loads comes from its own folder.
"use strict";

const page = {
    files: [],        // {path, bytes, lastModified}, in the order given
    intro: null,      // the same, or null: the screen made from the settings
    installer: null,  // the last SETUP.EXE built, and its INI text
    ini: null,
    dos: null,        // the emulator's command interface while one runs
};
window.dosfxPage = page;

const $ = (id) => document.getElementById(id);
let dosfx;  // the module; every request a call of its main
let output = [];
let errors = [];

async function loadDosfx() {
    const wasm = await (await fetch("dosfx.wasm")).arrayBuffer();
    dosfx = await createDosfx({
        wasmBinary: new Uint8Array(wasm),
        print: (line) => output.push(line),
        printErr: (line) => errors.push(line),
    });
    // The console fonts that preview draws with, where it looks for them.
    dosfx.FS.mkdirTree("/usr/share/consolefonts");
    for (const font of ["FullGreek-VGA16.psf.gz", "Lat15-VGA16.psf.gz"]) {
        const bytes = new Uint8Array(await (await fetch("fonts/" + font)).arrayBuffer());
        dosfx.FS.writeFile("/usr/share/consolefonts/" + font, bytes);
    }
    dosfx.FS.mkdir("/in");
    dosfx.FS.mkdir("/out");
}

// One request of web/dosfx_web.cpp: its exit status, and what it printed.
function request(words) {
    output = [];
    errors = [];
    const status = dosfx.callMain(words);
    return { status, output: output.join("\n"), errors: errors.join("\n") };
}

// --- files -------------------------------------------------------------

// Each entry is a file, or a folder that holds no file, by its path among
// what was given ("README.TXT", "MYGAME/DATA/LEVEL1.DAT", "MYGAME/SAVES/"):
// a folder given goes into the installer with everything in it, as dosfx
// build takes a directory.
async function readFile(file, path) {
    return { path: path || file.webkitRelativePath || file.name, bytes: new Uint8Array(await file.arrayBuffer()),
             lastModified: file.lastModified };
}

function addEntries(entries) {
    for (const entry of entries) {
        const same = page.files.findIndex((f) => f.path === entry.path);
        if (same >= 0) page.files[same] = entry;
        else page.files.push(entry);
    }
    showFiles();
}

async function addFiles(list) {
    const entries = [];
    for (const file of list) entries.push(await readFile(file));
    addEntries(entries);
}

function showFiles() {
    const list = $("file-list");
    list.replaceChildren(...page.files.map((f, i) => {
        const item = document.createElement("li");
        item.textContent = f.bytes ? `${f.path} (${f.bytes.length.toLocaleString("en")} bytes, ` +
                                     `${new Date(f.lastModified).toLocaleString()}) `
                                   : `${f.path} (an empty folder) `;
        const remove = document.createElement("button");
        remove.type = "button";
        remove.textContent = "remove";
        remove.onclick = () => { page.files.splice(i, 1); showFiles(); };
        item.append(remove);
        return item;
    }));
    $("build").disabled = !dosfx || page.files.length === 0;
}

// What was dropped: files, and folders with everything in them.
async function droppedEntries(items) {
    const entries = [];
    const walk = async (entry, path) => {
        if (entry.isFile) {
            entries.push(await readFile(await new Promise((ok, fail) => entry.file(ok, fail)), path));
            return;
        }
        const reader = entry.createReader();
        let empty = true;
        for (;;) {
            const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
            if (batch.length === 0) break;
            empty = false;
            for (const child of batch) await walk(child, `${path}/${child.name}`);
        }
        if (empty) entries.push({ path: path + "/", bytes: null, lastModified: null });
    };
    const roots = items.map((item) => [item.webkitGetAsEntry && item.webkitGetAsEntry(), item.getAsFile()]);
    for (const [entry, file] of roots) {
        if (entry) await walk(entry, entry.name);
        else if (file) entries.push(await readFile(file));
    }
    return entries;
}

// --- building ------------------------------------------------------------

function writeInput(dir, file) {
    const path = `${dir}/${file.path}`;
    dosfx.FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
    dosfx.FS.writeFile(path, file.bytes);
    dosfx.FS.utime(path, file.lastModified, file.lastModified);
    return path;
}

// The entries below dir, and the things given at its top, in the order of
// their first entries.  A browser tells no folder's date: each folder is
// given the newest date of what it holds, an empty one the newest date of
// all, so that the same files give the same installer.
function writeInputs(dir, entries) {
    const tops = [];
    for (const entry of entries) {
        const top = `${dir}/${entry.path.split("/")[0]}`;
        if (!tops.includes(top)) tops.push(top);
        if (entry.bytes) writeInput(dir, entry);
        else dosfx.FS.mkdirTree(`${dir}/${entry.path.slice(0, -1)}`);
    }
    const newestOfAll = Math.max(0, ...entries.filter((e) => e.bytes).map((e) => e.lastModified));
    const date = (path) => {
        const node = dosfx.FS.stat(path);
        if (!dosfx.FS.isDir(node.mode)) return node.mtime.getTime();
        const dates = dosfx.FS.readdir(path).filter((n) => n !== "." && n !== "..").map((n) => date(`${path}/${n}`));
        const newest = dates.length ? Math.max(...dates) : newestOfAll;
        dosfx.FS.utime(path, newest, newest);
        return newest;
    };
    tops.forEach(date);
    return tops;
}

function clearDir(dir) {
    for (const name of dosfx.FS.readdir(dir)) {
        if (name === "." || name === "..") continue;
        const path = `${dir}/${name}`;
        if (dosfx.FS.isDir(dosfx.FS.stat(path).mode)) {
            clearDir(path);
            dosfx.FS.rmdir(path);
        } else dosfx.FS.unlink(path);
    }
}

// The settings of the form, by dosfx build's names (the introduction apart).
const settingKeys = ["title", "destination", "done-message", "exit-message", "contact", "required",
                     "stop-on-damage", "overwrite"];

// The words of a build or ini request for the settings of the form.
function settingWords() {
    const form = $("settings");
    const words = [];
    for (const key of settingKeys) {
        const value = form.elements[key].value;
        if (value !== "") words.push(key, value);
    }
    words.push("level", form.elements["level"].value);
    if (form.elements["intro-kind"].value === "file") {
        if (!page.intro) throw new Error("choose the introduction's file, or let it be made from the settings");
        words.push("intro", writeInput("/intro", page.intro));
    }
    return words;
}

function showMessages(text, ok) {
    $("messages").textContent = text;
    $("messages").className = ok ? "ok" : "";
}

function build() {
    $("result").hidden = true;
    $("try").disabled = true;
    clearDir("/in");
    clearDir("/out");
    try { dosfx.FS.mkdir("/intro"); } catch (e) { clearDir("/intro"); }
    let words;
    try {
        words = settingWords();
    } catch (e) {
        showMessages(e.message, false);
        return false;
    }
    const paths = writeInputs("/in", page.files);
    const started = performance.now();
    const built = request(["build", "/out/SETUP.EXE", ...words, "--", ...paths]);
    const took = performance.now() - started;
    if (built.status !== 0) {
        showMessages(built.errors || `dosfx build ended with status ${built.status}`, false);
        return false;
    }
    page.installer = dosfx.FS.readFile("/out/SETUP.EXE");
    const ini = request(["ini", "/out/SETUP.INI", ...words, "--", ...paths]);
    page.ini = ini.status === 0 ? dosfx.FS.readFile("/out/SETUP.INI") : null;
    const listed = request(["list", "/out/SETUP.EXE"]);
    $("listing").textContent = listed.output;
    const preview = request(["preview", "/out/SETUP.EXE", "/out/intro.png", "intro"]);
    if (preview.status === 0) {
        $("preview").src = URL.createObjectURL(new Blob([dosfx.FS.readFile("/out/intro.png")], { type: "image/png" }));
    }
    link("download-exe", page.installer, "application/octet-stream");
    $("download-ini").hidden = !page.ini;
    if (page.ini) link("download-ini", page.ini, "text/plain");
    showMessages([`SETUP.EXE: ${page.installer.length.toLocaleString("en")} bytes, built in ${Math.round(took)} ms`,
                  built.errors, ini.errors, preview.errors].filter((t) => t).join("\n"), true);
    $("result").hidden = false;
    $("try").disabled = false;
    return true;
}

// An INI file's settings into the form, read by the host library as dosfx
// build reads them: each field takes the INI file's value or is emptied
// (the program image's own).  The packing level comes from the first line
// that this page's SETUP.INI begins with.  What the form cannot take from
// names, the introduction's file and the files, is said.
async function takeIni(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    try { dosfx.FS.mkdir("/ini"); } catch (e) { clearDir("/ini"); }
    dosfx.FS.writeFile("/ini/SETTINGS.INI", bytes);
    const read = request(["settings", "/ini/SETTINGS.INI"]);
    if (read.status !== 0) {
        showMessages(read.errors.replaceAll("/ini/SETTINGS.INI", file.name), false);
        return;
    }
    const form = $("settings");
    for (const key of settingKeys) form.elements[key].value = "";
    const notes = [];
    for (const line of read.output.split("\n")) {
        const tab = line.indexOf("\t");
        if (tab < 0) {
            const files = /^files (\d+)$/.exec(line);
            if (files && files[1] !== "0")
                notes.push(`It names ${files[1]} files: choose them above, the page cannot take a file by its name.`);
            continue;
        }
        const key = line.slice(0, tab);
        const value = line.slice(tab + 1);
        if (key === "intro") {
            notes.push(`Its introduction, ${value.replace(/^.*\//, "")}: choose it as the introduction's file.`);
            continue;
        }
        const field = form.elements[key];
        const choice = field.tagName === "SELECT" ? [...field.options].find((o) => o.value === value.toLowerCase())
                                                  : null;
        if (field.tagName !== "SELECT") field.value = value;
        else if (choice) field.value = choice.value;
        else notes.push(`${key} = ${value}: none of the choices; dosfx build will say why.`);
    }
    const command = /^; dosfx build --config .*?(?: --(fast|best))?\r?\n/.exec(new TextDecoder().decode(bytes));
    if (command) form.elements["level"].value = command[1] || "normal";
    showMessages([`The settings of ${file.name} are in the form.`, ...notes].join("\n"), true);
}

function link(id, bytes, type) {
    const a = $(id);
    if (a.href) URL.revokeObjectURL(a.href);
    a.href = URL.createObjectURL(new Blob([bytes], { type }));
}

// --- trying it in DOSBox-X ------------------------------------------------

// KeyboardEvent.code to the emulator's key codes (GLFW's numbering).
const keyCodes = (() => {
    const codes = {
        Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59, Equal: 61,
        BracketLeft: 91, Backslash: 92, BracketRight: 93, Backquote: 96,
        Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
        ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267,
        Home: 268, End: 269, CapsLock: 280, NumpadEnter: 335,
        ShiftLeft: 340, ControlLeft: 341, AltLeft: 342, ShiftRight: 344, ControlRight: 345, AltRight: 346,
    };
    for (let i = 0; i < 26; ++i) codes["Key" + String.fromCharCode(65 + i)] = 65 + i;
    for (let i = 0; i < 10; ++i) codes["Digit" + i] = 48 + i;
    for (let i = 1; i <= 12; ++i) codes["F" + i] = 289 + i;
    return codes;
})();

// Drive C: is a FAT hard disk of its own (IMGMAKE, IMGMOUNT), on which DOS
// keeps the dates the installer sets; the page's files are drive E:.  The
// installer runs, then the disk is listed with those dates and copied out
// for reading back (XCOPY), and the last file is the one the page waits for.
const runBatch = ["@ECHO OFF", "IMGMAKE HD.IMG -t hd -size 32 > NUL", "IMGMOUNT C HD.IMG > NUL", "C:", "CLS",
                  "E:\\SETUP", "DIR /S C:\\ > E:\\~DIR.TXT", "XCOPY C:\\ E:\\DISK\\ /S /E /Y > NUL",
                  "ECHO done> E:\\~DONE.TXT", ""].join("\r\n");
const dosboxConf = `[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
fastbioslogo=true
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1=disabled
serial2=disabled
[dos]
keyboardlayout=none
[autoexec]
mount e .
e:
RUN.BAT
`;

async function tryIt() {
    const last = page.dos;
    page.dos = null;
    if (last) await last.exit().catch(() => {});
    page.crashed = false;
    page.finished = false;
    $("installed").textContent = "";
    $("try-status").textContent = "Starting DOSBox-X…";
    emulators.pathPrefix = new URL(".", location.href).href;
    const encoder = new TextEncoder();
    const dos = await emulators.dosboxXWorker([
        { dosboxConf, jsdosConf: { version: "8" } },
        // A copy: the emulator takes the bytes it is handed over into its
        // worker, which leaves them empty here.
        { path: "SETUP.EXE", contents: page.installer.slice() },
        { path: "RUN.BAT", contents: encoder.encode(runBatch) },
    ]);
    page.dos = dos;
    const canvas = $("screen");
    const context = canvas.getContext("2d");
    dos.events().onFrameSize((w, h) => { canvas.width = w; canvas.height = h; });
    dos.events().onFrame((rgb, rgba) => {
        const w = dos.width(), h = dos.height();
        if (!w || !h) return;
        if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
        const image = context.createImageData(w, h);
        if (rgba) image.data.set(rgba.subarray(0, w * h * 4));
        else if (rgb) {
            for (let i = 0, j = 0; i < w * h; ++i, j += 3) {
                image.data[i * 4] = rgb[j];
                image.data[i * 4 + 1] = rgb[j + 1];
                image.data[i * 4 + 2] = rgb[j + 2];
                image.data[i * 4 + 3] = 255;
            }
        }
        context.putImageData(image, 0, 0);
    });
    canvas.focus();
    $("try-status").textContent = "SETUP.EXE runs: click the screen and type.";
    waitForEnd(dos);
}

async function waitForEnd(dos) {
    while (page.dos === dos) {
        const tree = await dos.fsTree();
        if ((tree.nodes || []).some((n) => n.name.toUpperCase() === "~DONE.TXT")) break;
        await new Promise((r) => setTimeout(r, 250));
    }
    if (page.dos !== dos) return;
    const listing = new TextDecoder().decode(await dos.fsReadFile(findName(await dos.fsTree(), "~DIR.TXT")));
    $("installed").textContent = "What the disk holds now (DIR /S):\n" + listing;
    $("try-status").textContent = "SETUP.EXE has ended.";
    page.finished = true;
}

function findName(tree, wanted) {
    const node = (tree.nodes || []).find((n) => n.name.toUpperCase() === wanted);
    return node ? node.name : wanted;
}

// A file of the emulated disk C: by its DOS path (C:\DIR\NAME), from the
// copy made once the installer has ended.
page.readInstalled = async (dosPath) => {
    let tree = await page.dos.fsTree();
    const parts = ["DISK", ...dosPath.replace(/^[A-Za-z]:\\/, "").split("\\")];
    const names = [];
    for (const part of parts) {
        const node = (tree.nodes || []).find((n) => n.name.toUpperCase() === part.toUpperCase());
        if (!node) return null;
        names.push(node.name);
        tree = node;
    }
    return page.dos.fsReadFile(names.join("/"));
};

function forwardKey(event, pressed) {
    if (!page.dos) return;
    const code = keyCodes[event.code];
    if (code === undefined) return;
    event.preventDefault();
    page.dos.sendKeyEvent(code, pressed);
}

// --- wiring --------------------------------------------------------------

function wire() {
    $("files").onchange = (e) => addFiles(e.target.files);
    $("folder").onchange = (e) => addFiles(e.target.files);
    $("clear-files").onclick = () => { page.files = []; showFiles(); };
    const drop = $("drop");
    drop.ondragover = (e) => { e.preventDefault(); drop.classList.add("over"); };
    drop.ondragleave = () => drop.classList.remove("over");
    drop.ondrop = async (e) => {
        e.preventDefault();
        drop.classList.remove("over");
        addEntries(await droppedEntries([...e.dataTransfer.items]));
    };
    const form = $("settings");
    form.elements["intro-kind"].onchange = () => { $("intro-file").hidden = form.elements["intro-kind"].value !== "file"; };
    $("intro-file").onchange = async (e) => {
        page.intro = e.target.files[0] ? await readFile(e.target.files[0], e.target.files[0].name) : null;
    };
    $("ini-file").onchange = (e) => {
        if (e.target.files[0]) takeIni(e.target.files[0]);
        e.target.value = "";
    };
    form.onsubmit = (e) => { e.preventDefault(); build(); };
    $("build").onclick = () => build();
    $("try").onclick = () => tryIt().catch((e) => { $("try-status").textContent = "DOSBox-X failed: " + e; });
    const canvas = $("screen");
    canvas.onkeydown = (e) => forwardKey(e, true);
    canvas.onkeyup = (e) => forwardKey(e, false);
    canvas.onclick = () => canvas.focus();
}

// DOSBox-X's WebAssembly build now and then traps; what it leaves is no
// installer's doing, so the page says so and offers the run again.
function stopped(why) {
    if (!page.dos || page.finished) return;
    page.crashed = true;
    page.dos = null;
    $("try-status").textContent = `DOSBox-X stopped (${why}); run SETUP.EXE again.`;
}
window.addEventListener("error", (e) => stopped(e.message));
window.addEventListener("unhandledrejection", (e) => stopped(e.reason && e.reason.message || e.reason));

wire();
loadDosfx().then(() => {
    $("loading").textContent = "Ready: everything runs in this page, nothing leaves it.";
    page.ready = true;
    showFiles();
}, (e) => { $("loading").textContent = "dosfx could not be loaded: " + e; });
