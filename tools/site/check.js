// The browser test of the documentation site: headless Chromium loads every
// page over HTTP and fails a page with an error on its console, a script
// error, a resource that does not load (a missing image, a stylesheet), an
// image that does not render, or a link to a page or an anchor of the site
// that does not exist. It also searches the site for "while_alive", as a
// reader would in the search box, and fails when nothing is found; and it
// saves screenshots of the home page, the reference index and one article.
// Prints a PASS or FAIL line per check and ends with "N passed, N failed".
//
// Usage: node tools/site/check.js SITE_DIR BASE_URL SCREENSHOT_DIR
// (playwright-core from the directory tools/install-deps.sh site fills, on
// NODE_PATH; the browser is the system's Chromium, CHROMIUM or
// /usr/bin/chromium)
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");

const [siteDir, baseUrl, shotDir] = process.argv.slice(2);
if (!siteDir || !baseUrl || !shotDir) {
  console.error("usage: node check.js SITE_DIR BASE_URL SCREENSHOT_DIR");
  process.exit(2);
}
const base = new URL(baseUrl.endsWith("/") ? baseUrl : baseUrl + "/");

// Every page of the site but the scripts' own files under deps/ and the
// error page 404.html, whose links are absolute, to the published address
// (it is served in place of any missing page, at any depth).
function sitePages(dir, prefix = "") {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) return rel === "deps" ? [] : sitePages(path.join(dir, entry.name), rel + "/");
    return entry.name.endsWith(".html") && rel !== "404.html" ? [rel] : [];
  }).sort();
}

let passed = 0;
let failed = 0;
function report(ok, name, problems = []) {
  if (ok) {
    passed++;
    console.log(`PASS ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}`);
    for (const p of problems.slice(0, 20)) console.log(`  ${p}`);
    if (problems.length > 20) console.log(`  ... and ${problems.length - 20} more`);
  }
}

// Loads one page; returns what went wrong while it loaded, its anchors and
// the links it holds to pages of the site.
async function visit(context, rel) {
  const page = await context.newPage();
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console error: ${msg.text()}`);
  });
  page.on("pageerror", (err) => problems.push(`script error: ${err.message}`));
  page.on("requestfailed", (req) => problems.push(`not loaded: ${req.url()} (${req.failure().errorText})`));
  page.on("response", (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.url()}`);
  });
  await page.goto(new URL(rel, base).href, { waitUntil: "load" });
  await page.waitForLoadState("networkidle").catch(() => {});
  const found = await page.evaluate(() => ({
    ids: Array.from(document.querySelectorAll("[id], a[name]")).map((e) => e.id || e.getAttribute("name")),
    brokenImages: Array.from(document.images)
      .filter((img) => !img.complete || img.naturalWidth === 0)
      .map((img) => img.getAttribute("src")),
    links: Array.from(document.querySelectorAll("a[href]")).map((a) => a.href),
  }));
  for (const src of found.brokenImages) problems.push(`image not shown: ${src}`);
  await page.close();
  return { problems, ids: new Set(found.ids), links: found.links };
}

// The page of the site a link points to (relative to the site's root, with
// index.html for a directory) and its anchor; null for a link elsewhere.
function siteTarget(link) {
  const url = new URL(link);
  if (url.origin !== base.origin || !url.pathname.startsWith(base.pathname)) return null;
  let rel = decodeURIComponent(url.pathname.slice(base.pathname.length));
  if (rel === "" || rel.endsWith("/")) rel += "index.html";
  return { rel, anchor: url.hash ? decodeURIComponent(url.hash.slice(1)) : "" };
}

async function checkSearch(context) {
  const page = await context.newPage();
  await page.goto(base.href, { waitUntil: "load" });
  // The index is fetched when the box takes the focus; type once it is in.
  const index = page.waitForResponse((res) => res.url().endsWith("search.json"));
  await page.focus("#search-input");
  await index;
  await page.waitForTimeout(200);
  await page.type("#search-input", "while_alive", { delay: 20 });
  const suggestions = page.locator(".aa-suggestion");
  await suggestions.first().waitFor({ timeout: 10000 }).catch(() => {});
  const texts = await suggestions.allTextContents();
  report(texts.length > 0, `search for "while_alive" finds pages (${texts.length} found)`,
         ["no suggestion under the search box"]);
  await page.close();
}

async function screenshots(context) {
  fs.mkdirSync(shotDir, { recursive: true });
  const shots = { "home.png": "index.html", "reference-index.png": "reference/index.html",
                  "article.png": "articles/vornix.html" };
  const page = await context.newPage();
  const problems = [];
  for (const [file, rel] of Object.entries(shots)) {
    try {
      await page.goto(new URL(rel, base).href, { waitUntil: "networkidle" });
      await page.screenshot({ path: path.join(shotDir, file), fullPage: false });
    } catch (err) {
      problems.push(`${rel}: ${err.message}`);
    }
  }
  await page.close();
  report(problems.length === 0, `screenshots of the home page, the reference index and an article in ${shotDir}`, problems);
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const pages = sitePages(siteDir);
  const visited = {};
  for (const rel of pages) {
    visited[rel] = await visit(context, rel);
  }
  for (const rel of pages) {
    const { problems, links } = visited[rel];
    for (const link of new Set(links)) {
      const target = siteTarget(link);
      if (!target) continue;
      const exists = visited[target.rel] || fs.existsSync(path.join(siteDir, target.rel));
      if (!exists) {
        problems.push(`broken link: ${link}`);
      } else if (target.anchor && visited[target.rel] && !visited[target.rel].ids.has(target.anchor)) {
        problems.push(`link to a missing anchor: ${link}`);
      }
    }
    report(problems.length === 0, `page ${rel}`, problems);
  }
  await checkSearch(context);
  await screenshots(context);
  await browser.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
})().catch((err) => {
  console.error(err);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
