// The window caption bar: its two looks, the maximize button kept in step with
// the window, the language of its labels, failures and tear-down.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage } from "./support/browser.mjs";
import { harnessDist, pageDist, screenshotDir } from "./support/environment.mjs";
import { serve } from "./support/server.mjs";

let chromium;
let server;

// A document that runs the built page script but declares its own language
// (or none) and direction.
async function documentRunningThePage(htmlAttributes) {
  const built = await readFile(join(pageDist, "index.html"), "utf8");
  const head = built.match(/<head>([\s\S]*)<\/head>/)[1].replace(/<html[^>]*>/, "");
  return `<!doctype html><html${htmlAttributes}><head>${head}</head><body><div id="root"></div></body></html>`;
}

before(async () => {
  chromium = await launchBrowser();
  server = await serve(
    { "/": pageDist, "/harness/": harnessDist },
    {
      "/no-language.html": await documentRunningThePage(""),
      "/german.html": await documentRunningThePage(' lang="de"'),
      "/capital-subtag.html": await documentRunningThePage(' lang="DE-de"'),
      "/right-to-left.html": await documentRunningThePage(' dir="rtl"'),
    },
  );
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

function open(path, options) {
  return openPage(chromium.browser, `${server.url}${path}`, options);
}

/** The bar as plain data, with each control's box relative to the bar. */
function readBar(page) {
  return page.evaluate(() => {
    const bar = document.querySelector(".morvex-caption");
    if (!bar) return null;
    const barBox = bar.getBoundingClientRect();
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return {
        left: r.left - barBox.left,
        right: barBox.right - r.right,
        width: r.width,
        height: r.height,
      };
    };
    const title = bar.querySelector(".morvex-caption-title");
    return {
      className: bar.className,
      dir: bar.getAttribute("dir"),
      dragRegion: bar.getAttribute("data-morvex-drag-region"),
      isLastChildOfHeader:
        bar.parentElement?.tagName === "HEADER" && bar.parentElement.lastElementChild === bar,
      children: [...bar.children].map((c) => c.className),
      title: { text: title.textContent, ...box(title) },
      buttons: [...bar.querySelectorAll(".morvex-caption-controls > button")].map((b) => ({
        type: b.getAttribute("type"),
        action: b.dataset.action,
        title: b.title,
        label: b.getAttribute("aria-label"),
        text: b.textContent,
        ...box(b),
      })),
      barWidth: barBox.width,
    };
  });
}

// The maximize control is the middle one in the other look and the third on a Mac.
async function expectMaximizeButton(page, action, label) {
  await page.waitForFunction(
    ([a, l]) => {
      const bar = document.querySelector(".morvex-caption");
      const place = bar.classList.contains("morvex-caption-mac") ? 3 : 2;
      const button = bar.querySelector(`.morvex-caption-controls > button:nth-child(${place})`);
      return (
        button.dataset.action === a && button.title === l && button.getAttribute("aria-label") === l
      );
    },
    [action, label],
    { timeout: 5000 },
  );
}

/** What a press at the centre of each element (or at a point of the bar) would hit. */
function pressTargets(page, points) {
  return page.evaluate((wanted) => {
    const bar = document.querySelector(".morvex-caption");
    const describe = (element) =>
      element === bar
        ? "bar"
        : element.tagName === "BUTTON"
          ? `button ${element.dataset.action}`
          : element.className;
    return Object.fromEntries(
      Object.entries(wanted).map(([name, where]) => {
        const barBox = bar.getBoundingClientRect();
        let x;
        let y;
        if (typeof where === "string") {
          const r = bar.querySelector(where).getBoundingClientRect();
          [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
        } else {
          [x, y] = [barBox.left + where.x, barBox.top + where.y];
        }
        return [name, describe(document.elementFromPoint(x, y))];
      }),
    );
  }, points);
}

const windowLog = (page) => page.evaluate(() => [...window.__fake.windowLog]);

describe("the other look (Windows and Linux)", () => {
  it("puts the title at the left and minimize, maximize, close at the right", async () => {
    const { page, context, errors } = await open("/index.html", {
      platform: "Win32",
      locale: "de-AT",
    });
    await page.waitForSelector(".morvex-caption");
    const bar = await readBar(page);
    assert.equal(bar.className, "morvex-caption morvex-caption-win");
    assert.equal(bar.dir, "ltr");
    assert.equal(bar.dragRegion, "");
    assert.equal(bar.isLastChildOfHeader, true);
    assert.deepEqual(bar.children, ["morvex-caption-title", "morvex-caption-controls"]);
    assert.equal(bar.title.text, "Morvex Installer");
    assert.equal(bar.title.left, 0);
    // English on the page, whatever the browser's language.
    assert.deepEqual(
      bar.buttons.map(({ type, action, title, label, text }) => ({
        type,
        action,
        title,
        label,
        text,
      })),
      [
        { type: "button", action: "minimize", title: "Minimize", label: "Minimize", text: "" },
        { type: "button", action: "maximize", title: "Maximize", label: "Maximize", text: "" },
        { type: "button", action: "close", title: "Close", label: "Close", text: "" },
      ],
    );
    assert.deepEqual(
      bar.buttons.map((b) => b.right),
      [92, 46, 0],
    );
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("swaps maximize and restore on clicks and on resized notifications", async () => {
    const { page, context } = await open("/index.html", { platform: "Linux x86_64" });
    await expectMaximizeButton(page, "maximize", "Maximize");
    await page.getByRole("button", { name: "Maximize" }).click();
    await expectMaximizeButton(page, "restore", "Restore");
    await page.getByRole("button", { name: "Restore" }).click();
    await expectMaximizeButton(page, "maximize", "Maximize");
    assert.deepEqual(
      (await windowLog(page)).filter((op) => op === "toggleMaximize"),
      ["toggleMaximize", "toggleMaximize"],
    );

    // A change made another way (a double press on the bar) arrives as a resize.
    await page.evaluate(() => window.__fake.externalToggleMaximize());
    await expectMaximizeButton(page, "restore", "Restore");
    await page.evaluate(() => window.__fake.externalToggleMaximize());
    await expectMaximizeButton(page, "maximize", "Maximize");

    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Close" }).click();
    await page.waitForFunction(() => window.__fake.state.closed);
    assert.ok((await windowLog(page)).includes("minimize"));
    await context.close();
  });

  it("logs a rejected window operation and stays usable", async () => {
    const { page, context, errors } = await open("/index.html", { platform: "Win32" });
    await expectMaximizeButton(page, "maximize", "Maximize");
    await page.evaluate(() => {
      window.__fake.failures.toggleMaximize = "not permitted";
      window.__fake.failures.close = "busy";
    });
    await page.getByRole("button", { name: "Maximize" }).click();
    await page.getByRole("button", { name: "Close" }).click();
    await page.waitForFunction(() => window.__fake.windowLog.includes("close"));
    await page.waitForTimeout(100);
    assert.deepEqual(errors, ["Window control failed not permitted", "Window control failed busy"]);
    await expectMaximizeButton(page, "maximize", "Maximize");

    await page.evaluate(() => {
      delete window.__fake.failures.toggleMaximize;
      window.__fake.failures.isMaximized = "gone";
    });
    await page.getByRole("button", { name: "Maximize" }).click();
    await page.waitForTimeout(100);
    // The refresh failed, so the button stays as it was.
    await expectMaximizeButton(page, "maximize", "Maximize");
    assert.equal(errors.filter((e) => e === "Window control failed gone").length >= 1, true);
    await context.close();
  });

  it("lets a press on the title reach the bar, the drag region, but not one on a control", async () => {
    const { page, context } = await open("/index.html", { platform: "Win32" });
    await page.waitForSelector(".morvex-caption");
    assert.deepEqual(
      await pressTargets(page, { title: ".morvex-caption-title", close: "[data-action=close]" }),
      {
        title: "bar",
        close: "button close",
      },
    );
    await context.close();
  });
});

describe("the Mac look", () => {
  it("puts close, minimize and full screen at the left and centres the title", async () => {
    const { page, context } = await open("/index.html", { platform: "MacIntel" });
    await page.waitForSelector(".morvex-caption");
    const bar = await readBar(page);
    assert.equal(bar.className, "morvex-caption morvex-caption-mac");
    assert.deepEqual(
      bar.buttons.map(({ action, title, label }) => ({ action, title, label })),
      [
        { action: "close", title: "Close", label: "Close" },
        { action: "minimize", title: "Minimize", label: "Minimize" },
        { action: "maximize", title: "Enter full screen", label: "Enter full screen" },
      ],
    );
    assert.deepEqual(
      bar.buttons.map((b) => [b.left, b.width, b.height]),
      [
        [12, 12, 12],
        [32, 12, 12],
        [52, 12, 12],
      ],
    );
    assert.ok(
      Math.abs(bar.title.left - bar.title.right) <= 1,
      `title not centred: ${JSON.stringify(bar.title)}`,
    );
    // Between two circles lies the controls group, which the shell does not move the window for.
    assert.deepEqual(
      await pressTargets(page, { title: ".morvex-caption-title", gap: { x: 28, y: 18 } }),
      {
        title: "bar",
        gap: "morvex-caption-controls",
      },
    );
    await page.screenshot({
      path: join(screenshotDir, "caption-mac.png"),
      clip: { x: 0, y: 0, width: 640, height: 120 },
    });
    await page.hover(".morvex-caption-controls");
    await page.screenshot({
      path: join(screenshotDir, "caption-mac-hover.png"),
      clip: { x: 0, y: 0, width: 640, height: 120 },
    });
    await context.close();
  });

  it("enters and leaves full screen, and maximizes with Alt held", async () => {
    const { page, context } = await open("/index.html", { platform: "MacIntel" });
    const third = page.locator(".morvex-caption-controls > button:nth-child(3)");
    await expectMaximizeButton(page, "maximize", "Enter full screen");
    await third.click();
    await expectMaximizeButton(page, "restore", "Exit full screen");
    await third.click();
    await expectMaximizeButton(page, "maximize", "Enter full screen");
    assert.deepEqual(
      (await windowLog(page)).filter((op) => op.startsWith("setFullscreen")),
      ["setFullscreen(true)", "setFullscreen(false)"],
    );

    await third.click({ modifiers: ["Alt"] });
    await page.waitForFunction(() => window.__fake.state.maximized);
    await page.waitForTimeout(100);
    await expectMaximizeButton(page, "maximize", "Enter full screen");
    assert.equal((await windowLog(page)).filter((op) => op.startsWith("setFullscreen")).length, 2);
    await context.close();
  });
});

describe("the label language", () => {
  const cases = [
    {
      path: "/no-language.html",
      locale: "de-AT",
      labels: ["Minimieren", "Maximieren", "Schließen"],
    },
    { path: "/no-language.html", locale: "zh-CN", labels: ["最小化", "最大化", "关闭"] },
    { path: "/no-language.html", locale: "pt-BR", labels: ["Minimize", "Maximize", "Close"] },
    { path: "/german.html", locale: "en-US", labels: ["Minimieren", "Maximieren", "Schließen"] },
    { path: "/capital-subtag.html", locale: "de-DE", labels: ["Minimize", "Maximize", "Close"] },
    { path: "/index.html", locale: "de-AT", labels: ["Minimize", "Maximize", "Close"] },
  ];
  for (const { path, locale, labels } of cases) {
    it(`${path} with the browser in ${locale} shows ${labels[0]}`, async () => {
      const { page, context } = await open(path, { platform: "Win32", locale });
      await page.waitForSelector(".morvex-caption");
      const bar = await readBar(page);
      assert.deepEqual(
        bar.buttons.map((b) => b.label),
        labels,
      );
      await context.close();
    });
  }

  it("keeps the bar left to right with Persian labels in a right-to-left document", async () => {
    const { page, context } = await open("/right-to-left.html", {
      platform: "MacIntel",
      locale: "fa-IR",
    });
    await page.waitForSelector(".morvex-caption");
    const bar = await readBar(page);
    assert.deepEqual(
      bar.buttons.map((b) => [b.action, b.label, b.left]),
      [
        ["close", "بستن", 12],
        ["minimize", "کمینه کردن", 32],
        ["maximize", "تمام\u200Cصفحه", 52],
      ],
    );
    await context.close();
  });
});

describe("tear-down", () => {
  it("undoes a subscription made after tear-down and ignores late answers", async () => {
    const { page, context, errors } = await open("/harness/index.html", {
      platform: "Win32",
      holdResizedSubscription: true,
    });
    await page.waitForFunction(() => window.captionHarness !== undefined);
    const removed = await page.evaluate(() => {
      window.__fake.state.maximized = true;
      const container = document.getElementById("container");
      const tearDown = window.captionHarness.mountCaptionBar(
        container,
        window.captionHarness.nativeWindow,
        "Harness",
      );
      window.removedBar = container.querySelector(".morvex-caption");
      tearDown();
      return container.children.length === 0 && window.removedBar.isConnected === false;
    });
    assert.equal(removed, true);
    assert.equal(await page.evaluate(() => window.__fake.resizedHandlerCount()), 1);

    await page.evaluate(() => window.__fake.releaseResizedSubscription());
    await page.waitForFunction(() => window.__fake.resizedHandlerCount() === 0, null, {
      timeout: 5000,
    });
    assert.ok((await windowLog(page)).includes("unsubscribeResized"));

    // The refresh asked before tear-down answered "maximized" too late to count.
    await page.waitForTimeout(100);
    const button = await page.evaluate(() => {
      const b = window.removedBar.querySelector("[data-action]:nth-child(2)");
      return { action: b.dataset.action, title: b.title };
    });
    assert.deepEqual(button, { action: "maximize", title: "Maximize" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("keeps the subscription of a mounted bar until tear-down", async () => {
    const { page, context } = await open("/harness/index.html", { platform: "Win32" });
    await page.waitForFunction(() => window.captionHarness !== undefined);
    await page.evaluate(() => {
      window.tearDown = window.captionHarness.mountCaptionBar(
        document.getElementById("container"),
        window.captionHarness.nativeWindow,
        "Harness",
      );
    });
    await page.waitForTimeout(50);
    assert.equal(await page.evaluate(() => window.__fake.resizedHandlerCount()), 1);
    await page.evaluate(() => window.tearDown());
    assert.equal(await page.evaluate(() => window.__fake.resizedHandlerCount()), 0);
    assert.equal(await page.locator(".morvex-caption").count(), 0);
    await context.close();
  });
});
