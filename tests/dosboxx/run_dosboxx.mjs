// Runs one batch of DOS commands in DOSBox-X, the WebAssembly build of the
// npm package `emulators`, with no browser and no display.
//
//   node run_dosboxx.mjs --modules DIR --conf DOSBOX.CONF --work DIR
//        --done NAME [--fetch NAME]... [--timeout SECONDS] [--screenshot FILE.PPM]
//
// Every file below the work folder's `in/` goes into the emulator's
// folder, which the configuration's [autoexec] mounts (`mount c .`).  The
// emulator never stops by itself (`exit` in a batch does not end it), so
// the driver polls the emulator's files for NAME, which the batch writes
// last, and then copies NAME and every --fetch NAME (DOS names as the
// emulator's folder holds them, e.g. OUT.TXT or DISK.IMG) into the work
// folder's `out/`, with FILES.TXT, the names of every file and folder
// the emulator's folder holds then, one a line.  What DOSBox-X prints goes to this program's standard
// output.  Exit status: 0 done, 1 NAME never came, 2 bad arguments or no
// emulator, 3 the emulator crashed.

import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

function parseArguments(argv) {
    const options = { fetch: [], timeout: 60 };
    for (let i = 0; i < argv.length; i += 2) {
        const key = argv[i];
        const value = argv[i + 1];
        if (value === undefined) throw new Error(`${key} needs a value`);
        switch (key) {
            case "--modules": options.modules = value; break;
            case "--conf": options.conf = value; break;
            case "--work": options.work = value; break;
            case "--done": options.done = value; break;
            case "--fetch": options.fetch.push(value); break;
            case "--timeout": options.timeout = Number(value); break;
            case "--screenshot": options.screenshot = value; break;
            default: throw new Error(`unknown option ${key}`);
        }
    }
    for (const required of ["modules", "conf", "work", "done"])
        if (!options[required]) throw new Error(`--${required} is required`);
    return options;
}

function inputFiles(root) {
    const files = [];
    const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
            const full = path.join(dir, entry.name);
            if (entry.isDirectory()) walk(full);
            else files.push({ path: path.relative(root, full).split(path.sep).join("/"),
                              contents: new Uint8Array(fs.readFileSync(full)) });
        }
    };
    walk(root);
    return files;
}

// Names in the emulator's file tree, case as it keeps them.
function treeNames(node, prefix = "", names = []) {
    for (const child of node.nodes ?? []) {
        const name = prefix + child.name;
        names.push(name);
        if (child.nodes) treeNames(child, name + "/", names);
    }
    return names;
}

function findName(names, wanted) {
    const lower = wanted.toLowerCase();
    return names.find((n) => n.toLowerCase() === lower);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
    let options;
    try {
        options = parseArguments(process.argv.slice(2));
    } catch (e) {
        console.error(`run_dosboxx: ${e.message}`);
        return 2;
    }
    const dist = path.join(options.modules, "node_modules", "emulators", "dist");
    if (!fs.existsSync(path.join(dist, "emulators.js"))) {
        console.error(`run_dosboxx: no emulators package in ${options.modules}`);
        return 2;
    }
    // The package is written for browsers: Node lacks ImageData.
    globalThis.ImageData ??= class ImageData {
        constructor(data, width, height) {
            this.data = data;
            this.width = width;
            this.height = height;
        }
    };
    const require = createRequire(import.meta.url);
    require(path.join(dist, "emulators.js"));
    const emulators = globalThis.emulators;
    emulators.pathPrefix = dist + "/";

    const outDir = path.join(options.work, "out");
    fs.mkdirSync(outDir, { recursive: true });
    const init = [{ dosboxConf: fs.readFileSync(options.conf, "utf8"), jsdosConf: { version: "8" } },
                  ...inputFiles(path.join(options.work, "in"))];
    const ci = await emulators.dosboxXNode(init);
    ci.events().onStdout((message) => process.stdout.write(message));

    const end = Date.now() + options.timeout * 1000;
    let names = [];
    let found;
    while (Date.now() < end) {
        names = treeNames(await ci.fsTree());
        found = findName(names, options.done);
        if (found) break;
        await sleep(100);
    }
    let status = 0;
    if (!found) {
        console.error(`run_dosboxx: ${options.done} did not appear within ${options.timeout} s`);
        status = 1;
    } else {
        await sleep(200);  // let DOS finish the file it just closed
        names = treeNames(await ci.fsTree());
    }
    fs.writeFileSync(path.join(outDir, "FILES.TXT"), names.map((n) => n + "\n").join(""));
    for (const wanted of [options.done, ...options.fetch]) {
        const name = findName(names, wanted);
        if (!name) continue;
        const contents = await ci.fsReadFile(name);
        fs.writeFileSync(path.join(outDir, path.basename(wanted)), contents);
    }
    if (options.screenshot) {
        const image = await ci.screenshot();
        const rgb = Buffer.alloc(image.width * image.height * 3);
        for (let i = 0, j = 0; i < image.width * image.height; ++i, j += 3) {
            rgb[j] = image.data[i * 4];
            rgb[j + 1] = image.data[i * 4 + 1];
            rgb[j + 2] = image.data[i * 4 + 2];
        }
        fs.writeFileSync(options.screenshot,
                         Buffer.concat([Buffer.from(`P6\n${image.width} ${image.height}\n255\n`), rgb]));
    }
    return status;
}

// A crash of the WebAssembly code surfaces as an uncaught error whose stack
// quotes the whole minified emulator: one line is enough.
process.on("uncaughtException", (e) => {
    console.error(`run_dosboxx: the emulator crashed: ${e?.message ?? e}`);
    process.exit(3);
});

// The emulator keeps the event loop busy for ever: leave explicitly.
main().then((status) => process.exit(status),
            (e) => { console.error(`run_dosboxx: ${e.stack ?? e}`); process.exit(2); });
