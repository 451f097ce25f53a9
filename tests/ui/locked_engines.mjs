// Reads ui/package-lock.json and fails, naming each package, when a locked
// package's declared `engines.node` range excludes the Node.js version given
// (Debian 12's own Node.js by default). Our machines may carry a newer Node,
// under which such a package works by chance; only this check notices.
//
// Usage: node locked_engines.mjs [LOCKFILE] [NODE_VERSION]
//        node locked_engines.mjs --self-test
import { readFileSync } from "node:fs";

const DEFAULT_NODE = "18.20.4";

function parseVersion(text) {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(text.trim());
  if (!m) throw new Error(`not a version: ${text}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

function compare(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// A partial version ("18", "18.2", "18.x", "*") as its parts; a missing or
// wildcard part is null.
function parsePartial(text) {
  const t = text.trim().replace(/^v/, "");
  if (t === "" || t === "*" || t === "x" || t === "X") return [null, null, null];
  const m = /^(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:[-+][0-9A-Za-z.-]*)?$/.exec(t);
  if (!m) throw new Error(`not a version: ${text}`);
  const part = (p) => (p === undefined || /^[xX*]$/.test(p) ? null : Number(p));
  const parts = [part(m[1]), part(m[2]), part(m[3])];
  // After a wildcard every later part is a wildcard too.
  for (let i = 1; i < 3; i++) if (parts[i - 1] === null) parts[i] = null;
  return parts;
}

const floor = (p) => p.map((n) => n ?? 0);

// The smallest version above every version the partial covers.
function ceilingOf(p) {
  if (p[0] === null) return null;
  if (p[1] === null) return [p[0] + 1, 0, 0];
  if (p[2] === null) return [p[0], p[1] + 1, 0];
  return null;
}

// One comparator ("^18.18.0", ">= 14", "20", "~1.2") as a test on a version.
function comparator(text) {
  const m = /^(\^|~>?|>=|<=|>|<|=)?\s*(.*)$/.exec(text.trim());
  const op = m[1] ?? "";
  const p = parsePartial(m[2]);
  const lo = floor(p);
  switch (op) {
    case ">=":
      return (v) => compare(v, lo) >= 0;
    case ">": {
      const c = ceilingOf(p);
      return c ? (v) => compare(v, c) >= 0 : (v) => compare(v, lo) > 0;
    }
    case "<":
      return (v) => compare(v, lo) < 0;
    case "<=": {
      const c = ceilingOf(p);
      return c ? (v) => compare(v, c) < 0 : (v) => compare(v, lo) <= 0;
    }
    case "^": {
      let hi;
      if (p[0] === null) return () => true;
      if (p[0] > 0 || p[1] === null) hi = [lo[0] + 1, 0, 0];
      else if (p[1] > 0 || p[2] === null) hi = [0, lo[1] + 1, 0];
      else hi = [0, 0, lo[2] + 1];
      return (v) => compare(v, lo) >= 0 && compare(v, hi) < 0;
    }
    case "~":
    case "~>": {
      if (p[0] === null) return () => true;
      const hi = p[1] === null ? [lo[0] + 1, 0, 0] : [lo[0], lo[1] + 1, 0];
      return (v) => compare(v, lo) >= 0 && compare(v, hi) < 0;
    }
    default: {
      const c = ceilingOf(p);
      if (p[0] === null) return () => true;
      return c ? (v) => compare(v, lo) >= 0 && compare(v, c) < 0 : (v) => compare(v, lo) === 0;
    }
  }
}

// A whole range: alternatives joined by "||", each a hyphen range or
// comparators that must all hold.
export function satisfies(version, range) {
  const v = parseVersion(version);
  return range.split("||").some((alt) => {
    const a = alt.trim();
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(a);
    if (hyphen) return comparator(`>=${hyphen[1]}`)(v) && comparator(`<=${hyphen[2]}`)(v);
    // Join an operator to its version ("> = 14" never occurs, ">= 14" does).
    const tokens = a.replace(/(\^|~>?|>=|<=|>|<|=)\s+/g, "$1").split(/\s+/).filter(Boolean);
    if (tokens.length === 0) return true;
    return tokens.every((t) => comparator(t)(v));
  });
}

// The locked packages whose engines exclude the version, as
// "name@version (node range)".
export function excluded(lock, version) {
  const out = [];
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    if (path === "") continue;
    const range = entry.engines?.node;
    if (typeof range !== "string") continue;
    const name = path.slice(path.lastIndexOf("node_modules/") + "node_modules/".length);
    let ok;
    try {
      ok = satisfies(version, range);
    } catch (e) {
      out.push(`${name}@${entry.version} (unreadable node range "${range}": ${e.message})`);
      continue;
    }
    if (!ok) out.push(`${name}@${entry.version} (node ${range})`);
  }
  return out;
}

function selfTest() {
  const cases = [
    [">=18", "18.20.4", true],
    [">= 18", "18.20.4", true],
    [">=18.18.0", "18.20.4", true],
    [">=20", "18.20.4", false],
    ["^20.19.0 || ^22.12.0 || >=24", "18.20.4", false],
    ["^20.19.0 || >=22.12.0", "22.11.0", false],
    ["^20.19.0 || >=22.12.0", "20.20.2", true],
    ["^18.18.0 || ^20.9.0 || >=21.1.0", "18.20.4", true],
    ["^18.18.0 || ^20.9.0 || >=21.1.0", "18.17.9", false],
    ["^18.18.0 || ^20.9.0 || >=21.1.0", "19.0.0", false],
    ["18 || 20 || >=22", "18.20.4", true],
    ["20 || >=22", "18.20.4", false],
    ["20 || >=22", "21.5.0", false],
    ["^6 || ^7 || ^12 || >=13.7", "13.6.0", false],
    [">=v12.22.7", "18.20.4", true],
    ["~18.19", "18.20.4", false],
    ["~18.20", "18.20.4", true],
    ["18.x", "18.20.4", true],
    ["<18.20", "18.20.4", false],
    ["<=18.20", "18.20.4", true],
    [">18", "18.20.4", false],
    [">17", "18.20.4", true],
    ["16 - 18", "18.20.4", true],
    ["16 - 18.19", "18.20.4", false],
    [">=16 <18", "18.20.4", false],
    ["*", "18.20.4", true],
    ["", "18.20.4", true],
  ];
  const failures = cases.filter(([range, v, want]) => satisfies(v, range) !== want);
  for (const [range, v, want] of failures) console.error(`"${range}" against ${v}: expected ${want}`);
  const lock = {
    packages: {
      "": { engines: { node: ">=99" } },
      "node_modules/old": { version: "1.0.0", engines: { node: ">=14" } },
      "node_modules/a/node_modules/@scope/new": { version: "2.0.0", engines: { node: ">=20" } },
      "node_modules/bad": { version: "3.0.0", engines: { node: "soon" } },
      "node_modules/none": { version: "1.0.0" },
    },
  };
  const got = excluded(lock, "18.20.4");
  const want = ["@scope/new@2.0.0 (node >=20)", 'bad@3.0.0 (unreadable node range "soon": not a version: soon)'];
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    console.error(`excluded: got ${JSON.stringify(got)}`);
    failures.push("excluded");
  }
  if (failures.length > 0) process.exit(1);
  console.log(`range check: ${cases.length} cases and the lockfile walk hold`);
}

if (process.argv[2] === "--self-test") {
  selfTest();
} else {
  const lockPath = process.argv[2] ?? new URL("../../ui/package-lock.json", import.meta.url).pathname;
  const version = process.argv[3] ?? DEFAULT_NODE;
  const bad = excluded(JSON.parse(readFileSync(lockPath, "utf8")), version);
  if (bad.length > 0) {
    console.error(`locked packages whose engines exclude Node.js ${version}:`);
    for (const line of bad) console.error(`  ${line}`);
    process.exit(1);
  }
  console.log(`every locked package accepts Node.js ${version}`);
}
