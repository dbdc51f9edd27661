// The installer page for keyboard and screen-reader users: an automated audit (axe-core) of every
// state in both colour schemes, and the whole install path with the keyboard alone.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage, pagePackage } from "./support/browser.mjs";
import { harnessDist, pageDist } from "./support/environment.mjs";
import {
  answerCatalog,
  emitProgress,
  expectView,
  settleInstall,
  waitForOpenCalls,
} from "./support/page-driver.mjs";
import { serve } from "./support/server.mjs";

const requireFromUi = createRequire(pagePackage);
const axeSource = await readFile(requireFromUi.resolve("axe-core/axe.min.js"), "utf8");

const CHANGED = "This release changed. Refresh the package list before installing.";

let chromium;
let server;

before(async () => {
  chromium = await launchBrowser();
  server = await serve({ "/": pageDist, "/harness/": harnessDist });
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

// Rule id and the offending elements of every violation, and of every check that axe could not
// decide (a contrast it could not measure, say), in a stable order.
async function audit(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const results = await page.evaluate(async () => {
    const found = await window.axe.run(document);
    const listed = (items) =>
      items.map((v) => ({ rule: v.id, targets: v.nodes.map((n) => n.target.join(" ")).sort() }));
    return {
      violations: listed(found.violations),
      undecided: listed(found.incomplete),
      passed: found.passes.map((v) => v.id),
    };
  });
  // The text contrast was measured, not skipped.
  assert.ok(results.passed.includes("color-contrast"), "color-contrast was not checked");
  const byRule = (a, b) => a.rule.localeCompare(b.rule);
  return { violations: results.violations.sort(byRule), undecided: results.undecided.sort(byRule) };
}

async function focusedElement(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    return element.getAttribute("aria-label") ?? element.textContent;
  });
}

// Tabs forward until the element with that accessible text has the focus.
async function tabTo(page, name, limit = 12) {
  const seen = [];
  for (let i = 0; i < limit; ++i) {
    await page.keyboard.press("Tab");
    const focused = await focusedElement(page);
    if (focused === name) return seen;
    seen.push(focused);
  }
  assert.fail(`${name} never took the focus; the order was ${seen.join(", ")}`);
}

describe("accessibility audit", () => {
  for (const colorScheme of ["light", "dark"]) {
    it(`finds nothing in any state, ${colorScheme} scheme`, async () => {
      const { page, context } = await open({ colorScheme });
      const found = {};
      // Ready, with one division unavailable so that the catalog notice shows too.
      await answerCatalog(page, {
        fabrication: 1_000_000,
        construction: 2_000_000,
        robotics: "HTTP status server error (503 Service Unavailable)",
      });
      await page.getByRole("checkbox", { name: "Digital Fabrication" }).check();
      await page.getByRole("checkbox", { name: "Construction" }).check();
      await expectView(page, { footer: { button: "Install selected apps", disabled: false } });
      found.ready = await audit(page);

      await page.locator("footer button.primary").click();
      await waitForOpenCalls(page, "install_package", 1);
      await emitProgress(page, {
        division: "fabrication",
        phase: "downloading",
        received: 400_000,
        total: 1_000_000,
      });
      await expectView(page, { activity: { value: 400_000 } });
      // The bar is named by the activity text and carries its value for screen readers.
      const bar = page.getByRole("progressbar", { name: "Downloading Digital Fabrication" });
      assert.equal(await bar.getAttribute("value"), "400000");
      found.installing = await audit(page);

      await settleInstall(page, "fabrication", { ok: null });
      await waitForOpenCalls(page, "install_package", 1);
      await settleInstall(page, "construction", { error: CHANGED });
      await expectView(page, { notices: [{ role: "status" }, { role: "alert" }] });
      found.failed = await audit(page);

      await page.locator("footer button.primary").click();
      await waitForOpenCalls(page, "install_package", 1);
      await settleInstall(page, "construction", { ok: null });
      await expectView(page, { footer: { button: "Done" } });
      found.finished = await audit(page);

      const clean = { violations: [], undecided: [] };
      assert.deepEqual(found, { ready: clean, installing: clean, failed: clean, finished: clean });
      await context.close();
    });
  }
});

describe("keyboard alone", () => {
  it("ticks, installs, reads a failure, retries and finishes", async () => {
    const { page, context } = await open();
    await answerCatalog(page, { fabrication: 1_000_000, construction: 2_000_000, robotics: 3_000 });

    // The caption controls come first, then the boxes in table order.
    const before = await tabTo(page, "Digital Fabrication");
    assert.deepEqual(before, ["Minimize", "Maximize", "Close"]);
    await page.keyboard.press("Space");
    await page.keyboard.press("Tab");
    assert.equal(await focusedElement(page), "Construction");
    await page.keyboard.press("Space");
    await expectView(page, { footer: { text: "3.0 MB download" } });
    await tabTo(page, "Install selected apps");
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [style.outlineStyle, style.outlineColor, style.outlineWidth];
    });
    assert.deepEqual(ring, ["solid", "rgb(201, 81, 34)", "2px"]);
    await page.keyboard.press("Enter");

    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "fabrication", { ok: null });
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "construction", { error: CHANGED });
    await expectView(page, {
      notices: [
        { role: "alert", text: `Construction could not be installed. ${CHANGED} Refresh packages` },
      ],
    });
    // The focus comes back to the button that tries again.
    assert.equal(await focusedElement(page), "Install selected apps");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedElement(page), "Refresh packages");
    await page.keyboard.press("Enter");
    await answerCatalog(page, { fabrication: 1_000_000, construction: 2_000_000, robotics: 3_000 });
    await expectView(page, { footer: { text: "2.0 MB download", disabled: false } });

    await tabTo(page, "Install selected apps");
    await page.keyboard.press("Space");
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "construction", { ok: null });
    await expectView(page, { footer: { button: "Done" } });
    assert.equal(await focusedElement(page), "Done");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__fake.state.closed);
    await context.close();
  });
});

async function open(options) {
  return openPage(chromium.browser, `${server.url}/index.html`, options);
}
