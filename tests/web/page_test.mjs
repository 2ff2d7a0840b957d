// The web page in Debian's headless Chromium, driven as a person would:
// files chosen, settings typed, SETUP.EXE built and compared byte for byte
// with what the Linux dosfx builds from the same files and options, a
// refused setting answered with the tool's own line, the preview compared
// with dosfx preview's, the SETUP.INI it wrote taken back into its form, then SETUP.EXE run in the page's DOSBox-X with keys
// typed on its screen, and the installed files read back from the emulated
// disk.  A screenshot of each screen is kept in WORK/screens.
//
//   node page_test.mjs --page DIR --modules DIR --dosfx PATH --work DIR
//
// The page is served from 127.0.0.1 only, and every request it makes to
// anywhere else fails the test: it must work with nothing but its folder.
// Exit status: 0 passed, 1 failed, 77 skipped (no page, Chromium or
// puppeteer-core; a failure under CI=true).

import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";

function skip(why) {
    console.log(`page_test: ${why}`);
    process.exit(process.env.CI === "true" ? 1 : 77);
}
if (!fs.existsSync(path.join(options.page, "index.html"))) skip(`no page in ${options.page} (build the web preset)`);
if (!fs.existsSync(chromium)) skip(`no ${chromium}`);
let puppeteer;
try {
    puppeteer = createRequire(path.resolve(options.modules, "node_modules", "x"))("puppeteer-core");
} catch {
    skip(`no puppeteer-core in ${options.modules}`);
}

let failures = 0;
function check(ok, what) {
    console.log(`${ok ? "ok" : "FAILED"}: ${what}`);
    if (!ok) ++failures;
}

// --- the inputs and the Linux build ------------------------------------
const work = path.resolve(options.work);
fs.rmSync(work, { recursive: true, force: true });
const input = path.join(work, "in");
const screens = path.join(work, "screens");
fs.mkdirSync(input, { recursive: true });
fs.mkdirSync(screens, { recursive: true });
// Text, and bytes of a fixed pseudo-random sequence, with dates of their own.
const readme = Buffer.from("dosfx in a web page\r\n".repeat(40));
const data = Buffer.alloc(40000);
for (let i = 0, x = 12345; i < data.length; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    data[i] = (x >>> 16) & (i % 3 === 0 ? 0xff : 0x0f);
}
const inputs = [["README.TXT", readme, "2024-05-01T12:34:56Z"], ["GAME.DAT", data, "1999-12-31T23:59:58Z"]];
for (const [name, bytes, date] of inputs) {
    fs.writeFileSync(path.join(input, name), bytes);
    fs.utimesSync(path.join(input, name), new Date(date), new Date(date));
}
// The contact begins with a ; and holds a # behind a blank, which the INI
// file must keep.
const settings = { title: " Web Test 1.0 ", destination: "C:\\WEBTEST", "done-message": "Installed from the page.",
                   contact: ";ACME #1" };
const level = "best";
const env = { ...process.env, TZ: "UTC" };
const native = path.join(work, "native.exe");
execFileSync(options.dosfx, ["build", "-o", native, "-q", `--${level}`,
    ...Object.entries(settings).map(([k, v]) => `--${k}=${v}`), ...inputs.map(([n]) => path.join(input, n))],
    { env });
const nativePreview = path.join(work, "native-intro.png");
execFileSync(options.dosfx, ["preview", native, "-o", nativePreview, "--screen", "intro"], { env });
const tooLong = "x".repeat(80);
let nativeRefusal = "";
try {
    execFileSync(options.dosfx, ["build", "-o", path.join(work, "refused.exe"), `--title=${tooLong}`,
        path.join(input, "README.TXT")], { env, stdio: ["ignore", "ignore", "pipe"] });
} catch (e) {
    nativeRefusal = e.stderr.toString().trim();
}

// --- the server: the page's folder on 127.0.0.1 -------------------------
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
const served = [];
const missing = [];
const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
    const file = path.join(path.resolve(options.page), path.normalize(name));
    served.push(name);
    if (!file.startsWith(path.resolve(options.page)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        missing.push(name);
        res.writeHead(404).end();
        return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// --- the browser ----------------------------------------------------------
const args = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-extensions", "--disable-dev-shm-usage"];
// Chromium refuses to run as root inside its sandbox: only then without it.
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, args, env, protocolTimeout: 120000 });
const deadline = setTimeout(() => {
    console.log("page_test: FAILED: the test took more than 10 minutes");
    process.exit(1);
}, 600000);
try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 1400 });
    const foreign = [];
    await page.setRequestInterception(true);
    page.on("request", (r) => {
        if (r.url().startsWith(origin) || r.url().startsWith("blob:") || r.url().startsWith("data:")) r.continue();
        else {
            foreign.push(r.url());
            r.abort();
        }
    });
    page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
    page.on("console", (m) => console.log(`page console: ${m.text()}`));
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => window.dosfxPage && window.dosfxPage.ready, { timeout: 60000 });

    // Files, settings, build.
    const chooser = await page.$("#files");
    await chooser.uploadFile(...inputs.map(([n]) => path.join(input, n)));
    await page.waitForFunction((n) => window.dosfxPage.files.length === n, {}, inputs.length);
    for (const [key, value] of Object.entries(settings)) await page.type(`#settings [name="${key}"]`, value);
    await page.select('#settings [name="level"]', level);
    await page.click("#build");
    await page.waitForFunction(() => !document.getElementById("result").hidden ||
                                     document.getElementById("messages").textContent !== "", { timeout: 60000 });
    await page.screenshot({ path: path.join(screens, "0_page_built.png"), fullPage: true });
    // The downloads, as Chromium saves them when the links are clicked.
    const downloads = path.join(work, "downloads");
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    const download = async (selector, name) => {
        await page.click(selector);
        const file = path.join(downloads, name);
        for (let end = Date.now() + 30000; Date.now() < end; await new Promise((r) => setTimeout(r, 100)))
            if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) return fs.readFileSync(file);
        throw new Error(`${name} was not downloaded`);
    };
    const installer = await download("#download-exe", "SETUP.EXE");
    check(Buffer.compare(installer, fs.readFileSync(native)) === 0,
          `the downloaded SETUP.EXE (${installer.length} bytes) is the Linux build's, byte for byte`);
    const ini = (await download("#download-ini", "SETUP.INI")).toString();
    fs.writeFileSync(path.join(input, "SETUP.INI"), ini);
    const rebuilt = path.join(work, "rebuilt.exe");
    check(ini.startsWith(`; dosfx build --config SETUP.INI -o SETUP.EXE --${level}\n`),
          "SETUP.INI begins with the command that rebuilds SETUP.EXE");
    execFileSync(options.dosfx, ["build", "-q", "--config", path.join(input, "SETUP.INI"), "-o", rebuilt, `--${level}`],
                 { env });
    check(Buffer.compare(fs.readFileSync(rebuilt), installer) === 0,
          "dosfx build with the downloaded SETUP.INI rebuilds that SETUP.EXE");
    const preview = Buffer.from(await page.evaluate(async () => {
        const blob = await (await fetch(document.getElementById("preview").src)).arrayBuffer();
        return Array.from(new Uint8Array(blob));
    }));
    fs.writeFileSync(path.join(screens, "0_preview_intro.png"), preview);
    check(Buffer.compare(preview, fs.readFileSync(nativePreview)) === 0,
          "the page's preview of the introduction is dosfx preview's picture");

    // Try it: the screens in turn, each answered with a key typed on the
    // emulator's screen.  DOSBox-X's WebAssembly build now and then traps
    // (the page says so): such a run is tried again, up to three times.
    const screenHash = () => page.evaluate(() => document.getElementById("screen").toDataURL());
    const hashNow = async () => crypto.createHash("sha1").update(await screenHash()).digest("hex");
    const crashed = () => page.evaluate(() => window.dosfxPage.crashed);
    class Crash extends Error {}
    // The next screen: a picture that none of the last screen's was.  A
    // screen with a blinking cursor shows two pictures, so each screen is
    // watched for two seconds and every picture of it remembered.
    async function nextScreen(last, name) {
        const end = Date.now() + 90000;
        while (Date.now() < end) {
            await new Promise((r) => setTimeout(r, 250));
            if (await crashed()) throw new Crash(`before ${name}`);
            if (last.has(await hashNow())) continue;
            await new Promise((r) => setTimeout(r, 1000));
            await (await page.$("#screen")).screenshot({ path: path.join(screens, name) });
            const pictures = new Set();
            for (let i = 0; i < 8; ++i, await new Promise((r) => setTimeout(r, 250))) pictures.add(await hashNow());
            return pictures;
        }
        throw new Error(`the screen ${name} did not appear`);
    }
    const key = async (name) => {
        await page.focus("#screen");
        await page.keyboard.press(name, { delay: 120 });
    };
    // Starts the emulator and waits for SETUP to run; the screen before.
    async function startRun() {
        const blank = await hashNow();
        await page.click("#try");
        await page.waitForFunction(() => window.dosfxPage.dos || window.dosfxPage.crashed, { timeout: 60000 });
        // DOSBox-X's own screens come first, then the introduction, which
        // (like the prompt and the end box) waits for a key.
        const running = await page.evaluate(async () => {
            const end = Date.now() + 90000;
            while (Date.now() < end && !window.dosfxPage.crashed) {
                const program = await window.dosfxPage.dos.getRunningProgram();
                if (/SETUP/i.test(program)) return true;
                await new Promise((r) => setTimeout(r, 200));
            }
            return false;
        });
        if (!running) throw (await crashed()) ? new Crash("before SETUP ran") : new Error("SETUP never ran");
        return blank;
    }
    async function tryRun() {
        const blank = await startRun();
        let last = await nextScreen(new Set([blank]), "1_introduction.png");
        await key("Enter");
        last = await nextScreen(last, "2_destination_prompt.png");
        // Another destination, typed: C:\WEBTEST less TEST, and app
        // (letters come out in capitals).
        for (let i = 0; i < 4; ++i) await key("Backspace");
        await page.keyboard.type("app", { delay: 120 });
        await key("Enter");
        await nextScreen(last, "3_completion.png");
        await key("Space");
        await page.waitForFunction(() => window.dosfxPage.finished || window.dosfxPage.crashed, { timeout: 90000 });
        if (await crashed()) throw new Crash("after the installer");
    }
    for (let attempt = 1;; ++attempt) {
        try {
            await tryRun();
            break;
        } catch (e) {
            if (!(e instanceof Crash) || attempt === 3) throw e;
            console.log(`DOSBox-X trapped (${e.message}); trying again`);
        }
    }
    await (await page.$("#screen")).screenshot({ path: path.join(screens, "4_after.png") });
    await page.screenshot({ path: path.join(screens, "5_page_after.png"), fullPage: true });
    const listing = await page.$eval("#installed", (e) => e.textContent);
    fs.writeFileSync(path.join(work, "dir.txt"), listing);
    check(/Directory of C:\\WEBAPP/.test(listing), "the page lists what the installer put in C:\\WEBAPP, as typed");
    check(/README\s+TXT\s+840\s+05\/01\/2024\s+12:34p/.test(listing) &&
          /GAME\s+DAT\s+40,000\s+12\/31\/1999\s+11:59p/.test(listing),
          "the listing shows each file's size and the date of its record");
    for (const [name, bytes] of inputs) {
        const back = await page.evaluate(async (p) => {
            const b = await window.dosfxPage.readInstalled(p);
            return b ? Array.from(b) : null;
        }, `C:\\WEBAPP\\${name}`);
        check(back !== null && Buffer.compare(Buffer.from(back), bytes) === 0,
              `C:\\WEBAPP\\${name} read back from the emulated disk is the file given`);
    }

    // Another try of the same SETUP.EXE starts it again.
    let again = false;
    for (let attempt = 1; attempt <= 3 && !again; ++attempt) {
        try {
            await startRun();
            again = true;
        } catch (e) {
            if (!(e instanceof Crash)) break;
        }
    }
    check(again, "a second try runs SETUP.EXE again");

    // A refused setting: the tool's own line in the page, no download.
    await page.$eval('#settings [name="title"]', (e) => { e.value = ""; });
    await page.type('#settings [name="title"]', tooLong);
    await page.click("#build");
    await page.waitForFunction(() => document.getElementById("result").hidden, { timeout: 30000 });
    const shown = await page.$eval("#messages", (e) => e.textContent);
    check(nativeRefusal !== "" && shown === nativeRefusal,
          `a refused title shows dosfx build's own line (${JSON.stringify(shown)})`);

    // An introduction from a file: the installer and its preview as dosfx
    // makes them with --intro.
    const intro = path.join(work, "INTRO.TXT");
    fs.writeFileSync(intro, "Welcome to the web test.\n\n\tThe files land in C:\\WEBTEST.\n");
    await page.$eval('#settings [name="title"]', (e) => { e.value = ""; });
    await page.type('#settings [name="title"]', settings.title);
    await page.select('#settings [name="intro-kind"]', "file");
    await (await page.$("#intro-file")).uploadFile(intro);
    await page.waitForFunction(() => window.dosfxPage.intro !== null);
    await page.click("#build");
    await page.waitForFunction(() => !document.getElementById("result").hidden, { timeout: 30000 });
    const withIntro = path.join(work, "INTRO.EXE");
    execFileSync(options.dosfx, ["build", "-o", withIntro, "-q", `--${level}`, `--intro=${intro}`,
        ...Object.entries(settings).map(([k, v]) => `--${k}=${v}`), ...inputs.map(([n]) => path.join(input, n))],
        { env });
    execFileSync(options.dosfx, ["preview", withIntro, "-o", path.join(work, "native-intro-file.png"), "--screen", "intro"],
                 { env });
    const blobOf = (selector, attribute) => page.$eval(selector, async (e, a) =>
        Array.from(new Uint8Array(await (await fetch(e[a])).arrayBuffer())), attribute);
    check(Buffer.compare(Buffer.from(await blobOf("#download-exe", "href")), fs.readFileSync(withIntro)) === 0,
          "with an introduction from a .TXT file, SETUP.EXE is the Linux build's");
    const introPreview = Buffer.from(await blobOf("#preview", "src"));
    fs.writeFileSync(path.join(screens, "6_preview_intro_file.png"), introPreview);
    check(Buffer.compare(introPreview, fs.readFileSync(path.join(work, "native-intro-file.png"))) === 0,
          "and its preview is dosfx preview's");

    // A folder chosen: the installer holds it as a folder with everything
    // in it, each folder dated as the newest thing in it, as the page dates
    // them (a browser gives no folder's date).
    const tree = path.join(work, "tree", "MYGAME");
    const treeFiles = [["DATA/LEVEL1.DAT", data.subarray(0, 5000), "1995-03-04T10:20:30Z"],
                       ["DOCS/README.TXT", readme, "1996-07-08T09:10:12Z"], ["GAME.EXE", data.subarray(7, 900), "1994-01-02T03:04:06Z"]];
    for (const [name, bytes, date] of treeFiles) {
        fs.mkdirSync(path.dirname(path.join(tree, name)), { recursive: true });
        fs.writeFileSync(path.join(tree, name), bytes);
        fs.utimesSync(path.join(tree, name), new Date(date), new Date(date));
    }
    for (const [folder, date] of [["DATA", "1995-03-04T10:20:30Z"], ["DOCS", "1996-07-08T09:10:12Z"],
                                  [".", "1996-07-08T09:10:12Z"]])
        fs.utimesSync(path.join(tree, folder), new Date(date), new Date(date));
    await page.select('#settings [name="intro-kind"]', "");
    await page.click("#clear-files");
    await (await page.$("#folder")).uploadFile(tree);
    await page.waitForFunction((n) => window.dosfxPage.files.length === n, {}, treeFiles.length);
    await page.click("#build");
    await page.waitForFunction(() => !document.getElementById("result").hidden ||
                                     document.getElementById("messages").textContent.startsWith("dosfx"), { timeout: 30000 });
    const withTree = path.join(work, "TREE.EXE");
    execFileSync(options.dosfx, ["build", "-o", withTree, "-q", `--${level}`,
        ...Object.entries(settings).map(([k, v]) => `--${k}=${v}`), tree], { env });
    await page.screenshot({ path: path.join(screens, "7_page_tree.png"), fullPage: true });
    check(Buffer.compare(Buffer.from(await blobOf("#download-exe", "href")), fs.readFileSync(withTree)) === 0,
          `with a folder chosen, SETUP.EXE is the Linux build's (${await page.$eval("#messages", (e) => e.textContent)})`);

    // A file dropped joins the list.
    const dropped = await page.evaluate(async () => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(["dropped\r\n"], "DROPPED.TXT", { lastModified: Date.UTC(2001, 1, 3) }));
        document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
        const end = Date.now() + 10000;
        while (Date.now() < end && !window.dosfxPage.files.some((f) => f.path === "DROPPED.TXT"))
            await new Promise((r) => setTimeout(r, 100));
        return window.dosfxPage.files.map((f) => f.path);
    });
    check(dropped.includes("DROPPED.TXT") && dropped.length === treeFiles.length + 1,
          `a file dropped joins the list (${dropped.join(", ")})`);

    // The SETUP.INI downloaded above, chosen as the settings' INI file,
    // fills the emptied form with the settings and the level it was built
    // with, and says that its files are to be chosen.
    await page.evaluate(() => {
        for (const field of document.getElementById("settings").elements) if (field.tagName !== "SELECT") field.value = "";
        document.querySelector('#settings [name="level"]').value = "normal";
    });
    await (await page.$("#ini-file")).uploadFile(path.join(input, "SETUP.INI"));
    await page.waitForFunction(() => document.getElementById("messages").textContent.startsWith("The settings of"),
                               { timeout: 10000 });
    const form = await page.evaluate((keys) => Object.fromEntries(keys.map((k) =>
        [k, document.querySelector(`#settings [name="${k}"]`).value])), [...Object.keys(settings), "level"]);
    const said = await page.$eval("#messages", (e) => e.textContent);
    await page.screenshot({ path: path.join(screens, "8_page_ini.png"), fullPage: true });
    check(JSON.stringify(form) === JSON.stringify({ ...settings, level }) && said.includes("It names 2 files"),
          `SETUP.INI chosen as the INI file fills the form (${JSON.stringify(form)}; ${said})`);
    fs.writeFileSync(path.join(work, "bad.ini"), "title = one\n  two\n");
    await (await page.$("#ini-file")).uploadFile(path.join(work, "bad.ini"));
    await page.waitForFunction(() => document.getElementById("messages").textContent.startsWith("dosfx"),
                               { timeout: 10000 });
    check((await page.$eval("#messages", (e) => e.textContent)).startsWith("dosfx: bad.ini, line 2: an indented line"),
          "a faulty INI file is answered with the tool's own line");

    check(missing.length === 0, `every file the page asked for is in its folder${missing.length ? "; not: " + missing.join(", ") : ""}`);
    check(foreign.length === 0, `the page asked for nothing beyond its folder${foreign.length ? ": " + foreign.join(", ") : ""}`);
    fs.writeFileSync(path.join(work, "served.txt"), [...new Set(served)].join("\n") + "\n");
} catch (e) {
    check(false, `the page test ran through (${e.stack ?? e})`);
} finally {
    clearTimeout(deadline);
    await browser.close();
    server.close();
}
console.log(`page_test: ${failures === 0 ? "passed" : `${failures} checks failed`}; screenshots in ${screens}`);
process.exit(failures === 0 ? 0 : 1);
