// The page as it is built for the executable: exactly three files, and a
// document that loads the other two by absolute path.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join, relative } from "node:path";
import { after, before, it } from "node:test";
import { launchBrowser } from "./support/browser.mjs";
import { pageDist } from "./support/environment.mjs";

// Sorted by name without the content hash, so that the order does not depend on the hashes.
async function filesUnder(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true });
  const unhashed = (name) => name.replace(/-[a-z0-9]{8}\./, ".");
  return entries
    .filter((e) => e.isFile())
    .map((e) => relative(folder, join(e.parentPath ?? e.path, e.name)))
    .sort((a, b) => unhashed(a).localeCompare(unhashed(b)));
}

let chromium;
before(async () => {
  chromium = await launchBrowser();
});
after(() => chromium?.close());

it("emits index.html, one script and one style sheet with eight-character lower-case hashes", async () => {
  const files = await filesUnder(pageDist);
  assert.equal(files.length, 3, `unexpected files: ${files.join(", ")}`);
  assert.match(files[0], /^assets\/index-[a-z0-9]{8}\.css$/);
  assert.match(files[1], /^assets\/index-[a-z0-9]{8}\.js$/);
  assert.equal(files[2], "index.html");
});

it("writes a document with the language, character set, viewport, title, assets and an empty root", async () => {
  const files = await filesUnder(pageDist);
  const html = await readFile(join(pageDist, "index.html"), "utf8");
  const page = await chromium.browser.newPage();
  const document = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, "text/html");
    const attributes = (element) =>
      Object.fromEntries([...element.attributes].map((a) => [a.name, a.value]));
    return {
      lang: doc.documentElement.getAttribute("lang"),
      charset: doc.querySelector("meta[charset]")?.getAttribute("charset"),
      viewport: doc.querySelector("meta[name=viewport]")?.getAttribute("content"),
      title: doc.title,
      scripts: [...doc.querySelectorAll("script")].map(attributes),
      styles: [...doc.querySelectorAll("link")].map(attributes),
      body: doc.body.innerHTML.trim(),
    };
  }, html);
  await page.close();

  assert.deepEqual(document, {
    lang: "en",
    charset: "UTF-8",
    viewport: "width=device-width,initial-scale=1",
    title: "Morvex Installer",
    scripts: [{ type: "module", crossorigin: "", src: `/${files[1]}` }],
    styles: [{ rel: "stylesheet", crossorigin: "", href: `/${files[0]}` }],
    body: '<div id="root"></div>',
  });
});
