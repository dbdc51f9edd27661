// bridge.js over WebView2's web messages, in Chromium: the page's calls go out as
// "<call> <message>" through chrome.webview.postMessage, and a stand-in native side
// answers as the Windows shell does, with {reply, answer} per call and
// {event, payload} per event, in whatever order it likes.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { launchBrowser, repoRoot } from "./support/browser.mjs";
import { pageDist } from "./support/environment.mjs";
import { serve } from "./support/server.mjs";

const bridgeSource = await readFile(join(repoRoot, "src", "shell", "detail", "bridge.js"), "utf8");

// Installed before the bridge: chrome.webview as WebView2 gives it to a page.
// The native side is window.__native: what the page posted, and deliver(data)
// to post a message to the page as PostWebMessageAsJson does.
function installWebView() {
  const listeners = [];
  const posted = [];
  let refuse = null;
  window.chrome = {
    webview: {
      addEventListener(type, listener) {
        if (type === "message") listeners.push(listener);
      },
      postMessage(message) {
        if (refuse !== null) throw new Error(refuse);
        posted.push(message);
      },
    },
  };
  window.__native = {
    posted,
    refuse(reason) {
      refuse = reason;
    },
    deliver(data) {
      const event = new MessageEvent("message", { data });
      for (const listener of listeners) listener(event);
    },
  };
}

let chromium;
let server;
let context;
let page;

before(async () => {
  chromium = await launchBrowser();
  server = await serve(
    { "/": pageDist },
    { "/channel.html": "<!doctype html><title>channel</title>" },
  );
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

beforeEach(async () => {
  context = await chromium.browser.newContext();
  page = await context.newPage();
  await page.addInitScript({ content: `(${installWebView})();\n${bridgeSource}("main");` });
  await page.goto(`${server.url}/channel.html`);
});

afterEach(async () => {
  await context?.close();
});

/** Starts a call in the page; resolves with {call, message} as the native side saw it. */
async function startCall(command, args, name) {
  return page.evaluate(
    ([command, args, name]) => {
      const settled = (window.__settled ??= {});
      window.__MORVEX__.invoke(command, args).then(
        (value) => (settled[name] = { value }),
        (error) => (settled[name] = { error: String(error) }),
      );
      const text = window.__native.posted.at(-1);
      const space = text.indexOf(" ");
      return { call: Number(text.slice(0, space)), message: JSON.parse(text.slice(space + 1)) };
    },
    [command, args, name],
  );
}

function deliver(data) {
  return page.evaluate((data) => window.__native.deliver(data), data);
}

async function settled(name) {
  await page.waitForFunction((name) => window.__settled?.[name] !== undefined, name);
  return page.evaluate((name) => window.__settled[name], name);
}

function pending(name) {
  return page.evaluate((name) => window.__settled?.[name] === undefined, name);
}

describe("calls", () => {
  it("numbers each call and resolves or rejects it by the native side's reply, in any order", async () => {
    const first = await startCall("preview_package", { division: "robotics" }, "first");
    const second = await startCall("install_package", { division: "robotics" }, "second");
    assert.deepEqual(first.message, { cmd: "preview_package", args: { division: "robotics" } });
    assert.equal(second.call, first.call + 1);
    assert.deepEqual(await page.evaluate(() => window.__native.posted), [
      `${first.call} {"cmd":"preview_package","args":{"division":"robotics"}}`,
      `${second.call} {"cmd":"install_package","args":{"division":"robotics"}}`,
    ]);

    await deliver({ reply: second.call, answer: { ok: false, error: "Unknown application" } });
    assert.deepEqual(await settled("second"), { error: "Unknown application" });
    assert.equal(await pending("first"), true);

    await deliver({ reply: first.call, answer: { ok: true, value: { version: "1.0.0" } } });
    assert.deepEqual(await settled("first"), { value: { version: "1.0.0" } });
  });

  it("ignores a reply for a call it never made or already has an answer for", async () => {
    const call = await startCall("preview_package", { division: "fabrication" }, "only");
    await deliver({ reply: call.call + 7, answer: { ok: true, value: "stray" } });
    await deliver("not an object");
    await deliver(null);
    assert.equal(await pending("only"), true);

    await deliver({ reply: call.call, answer: { ok: true, value: null } });
    assert.deepEqual(await settled("only"), { value: null });
    // A second reply for the same call changes nothing and throws nothing.
    await deliver({ reply: call.call, answer: { ok: false, error: "late" } });
    assert.deepEqual(await settled("only"), { value: null });
  });

  it("rejects a call the web view refuses to post", async () => {
    await page.evaluate(() => window.__native.refuse("web messages are off"));
    const outcome = await page.evaluate(() =>
      window.__MORVEX__.invoke("preview_package", { division: "robotics" }).then(
        () => "resolved",
        (error) => String(error),
      ),
    );
    assert.match(outcome, /web messages are off/);
  });
});

describe("events", () => {
  it("delivers an event to its listeners until they stop listening", async () => {
    await page.evaluate(() => {
      window.__heard = [];
      window.__listening = window.__MORVEX__.listen("install-progress", (e) =>
        window.__heard.push(e),
      );
    });
    const listen = await page.evaluate(() => {
      const text = window.__native.posted.at(-1);
      return {
        call: Number(text.split(" ")[0]),
        message: JSON.parse(text.slice(text.indexOf(" ") + 1)),
      };
    });
    assert.deepEqual(listen.message, {
      cmd: "shell|event.listen",
      args: { event: "install-progress" },
    });
    await deliver({ reply: listen.call, answer: { ok: true, value: 4 } });
    assert.equal(await page.evaluate(() => window.__listening), 4);

    const payload = { division: "robotics", phase: "downloading", received: 0, total: 900 };
    await deliver({ event: "install-progress", payload });
    await deliver({ event: "other-event", payload: {} });
    assert.deepEqual(await page.evaluate(() => window.__heard), [
      { event: "install-progress", payload },
    ]);

    // Unsubscribed at once; the native side's answer to the unlisten call does not matter here.
    await page.evaluate(() => {
      window.__MORVEX__.unlisten("install-progress", 4);
    });
    await deliver({ event: "install-progress", payload });
    assert.equal((await page.evaluate(() => window.__heard)).length, 1);
  });
});
