// bridge.js in Chromium, injected into every frame as WebView2 injects the shell's document
// script, with a stand-in for WebView2's chrome.webview: only the top-level document gets the
// bridge, and a frame inside the page posts nothing to the native side.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, repoRoot } from "./support/browser.mjs";

const bridgeSource = await readFile(join(repoRoot, "src", "shell", "detail", "bridge.js"), "utf8");

// What the shell's document script is: the function expression called with the window's label.
const standInAndBridge = `
  window.__posted = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (message) => window.__posted.push(message),
    addEventListener: () => {},
  };
  ${bridgeSource}("main");
`;

const documents = {
  "http://app.test/": `<!doctype html><title>top</title><iframe src="/frame"></iframe>`,
  "http://app.test/frame": `<!doctype html><title>frame</title>`,
};

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

test("only the top-level document gets the bridge", async () => {
  const context = await browser.browser.newContext();
  await context.route("http://app.test/**", (route) =>
    route.fulfill({ contentType: "text/html", body: documents[route.request().url()] ?? "" }),
  );
  await context.addInitScript({ content: standInAndBridge });
  const page = await context.newPage();
  await page.goto("http://app.test/");
  const frame = page.frames().find((f) => f.url() === "http://app.test/frame");
  assert.ok(frame, "the frame loaded");
  await frame.waitForLoadState();

  const top = await page.evaluate(() => {
    window.__MORVEX__.invoke("preview_package", { division: "robotics" });
    return { label: window.__MORVEX__.window.label, posted: window.__posted };
  });
  assert.equal(top.label, "main");
  assert.deepEqual(top.posted, ['1 {"cmd":"preview_package","args":{"division":"robotics"}}']);

  const inFrame = await frame.evaluate(() => ({
    bridge: "__MORVEX__" in window,
    dispatch: "__MORVEX_DISPATCH__" in window,
    posted: window.__posted,
  }));
  assert.deepEqual(inFrame, { bridge: false, dispatch: false, posted: [] });
  await context.close();
});
