// The style sheet: colours in both schemes, the page's measures, the caption
// looks; and screenshots of the page's states for a person to look at.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage } from "./support/browser.mjs";
import { pageDist, screenshotDir } from "./support/environment.mjs";
import {
  answerCatalog,
  emitProgress,
  expectView,
  pressPrimary,
  settleInstall,
  tick,
  waitForOpenCalls,
} from "./support/page-driver.mjs";
import { serve } from "./support/server.mjs";

let chromium;
let server;

before(async () => {
  chromium = await launchBrowser();
  server = await serve({ "/": pageDist });
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

const open = (options) => openPage(chromium.browser, `${server.url}/index.html`, options);

function colours(page) {
  return page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      page: style("html").backgroundColor,
      text: style("html").color,
      header: style("header").backgroundColor,
      row: style(".choice").backgroundColor,
      rowBorder: style(".choice").borderTopColor,
      detail: style(".label small").color,
      primary: [style(".primary").backgroundColor, style(".primary").color],
      footerRule: style("footer").borderTopColor,
    };
  });
}

describe("colours", () => {
  const schemes = {
    light: {
      page: "rgb(251, 251, 252)",
      text: "rgb(23, 24, 26)",
      header: "rgb(255, 255, 255)",
      row: "rgb(255, 255, 255)",
      rowBorder: "rgb(215, 220, 222)",
      detail: "rgb(91, 96, 99)",
      primary: ["rgb(23, 24, 26)", "rgb(251, 251, 252)"],
      footerRule: "rgb(215, 220, 222)",
    },
    dark: {
      page: "rgb(21, 23, 25)",
      text: "rgb(241, 242, 243)",
      header: "rgb(32, 35, 38)",
      row: "rgb(32, 35, 38)",
      rowBorder: "rgb(66, 71, 74)",
      detail: "rgb(171, 177, 181)",
      primary: ["rgb(241, 242, 243)", "rgb(21, 23, 25)"],
      footerRule: "rgb(66, 71, 74)",
    },
  };
  for (const [scheme, expected] of Object.entries(schemes)) {
    it(`follows the ${scheme} system scheme`, async () => {
      const { page, context, errors } = await open({ colorScheme: scheme });
      await answerCatalog(page, {
        fabrication: 1_000_000,
        construction: 2_000_000,
        robotics: 3_000_000,
      });
      assert.deepEqual(await colours(page), expected);
      // The accents stay the same in both schemes.
      await tick(page, "Construction");
      const accents = await page.evaluate(() => {
        const row = document.querySelector(".choice.selected");
        return {
          selectedBorder: getComputedStyle(row).borderTopColor,
          focusRing: [
            getComputedStyle(row).outlineColor,
            getComputedStyle(row).outlineWidth,
            getComputedStyle(row).outlineOffset,
          ],
          checkbox: getComputedStyle(row.querySelector("input")).accentColor,
        };
      });
      assert.deepEqual(accents, {
        selectedBorder: "rgb(235, 113, 59)",
        focusRing: ["rgb(201, 81, 34)", "2px", "2px"],
        checkbox: "rgb(179, 67, 24)",
      });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe("measures", () => {
  it("pads the main column by the window width and keeps it at most 760 px, centred", async () => {
    const { page, context } = await open();
    const measure = async (width) => {
      await page.setViewportSize({ width, height: 610 });
      return page.evaluate(() => {
        const main = document.querySelector("main").getBoundingClientRect();
        const bar = document.querySelector(".morvex-caption").getBoundingClientRect();
        return {
          padding: getComputedStyle(document.querySelector("main")).paddingLeft,
          width: main.width,
          left: main.left,
          barWidth: bar.width,
        };
      });
    };
    assert.deepEqual(await measure(340), { padding: "18px", width: 340, left: 0, barWidth: 340 });
    assert.deepEqual(await measure(600), { padding: "30px", width: 600, left: 0, barWidth: 600 });
    assert.deepEqual(await measure(1000), {
      padding: "40px",
      width: 760,
      left: 120,
      barWidth: 1000,
    });
    await context.close();
  });

  it("cuts a long title with an ellipsis, and on a Mac keeps it 80 px from both edges", async () => {
    for (const platform of ["Win32", "MacIntel"]) {
      const { page, context } = await open({ platform });
      await page.waitForSelector(".morvex-caption");
      const title = await page.evaluate(() => {
        const element = document.querySelector(".morvex-caption-title");
        element.textContent = "Morvex Installer ".repeat(12);
        const box = element.getBoundingClientRect();
        const style = getComputedStyle(element);
        return {
          overflowing: element.scrollWidth > element.clientWidth,
          ellipsis: style.textOverflow,
          oneLine: box.height <= 14,
          left: box.left,
          right: innerWidth - box.right,
        };
      });
      assert.equal(
        title.overflowing && title.ellipsis === "ellipsis" && title.oneLine,
        true,
        JSON.stringify(title),
      );
      if (platform === "MacIntel")
        assert.ok(title.left >= 80 && title.right >= 80, JSON.stringify(title));
      await context.close();
    }
  });
});

describe("caption looks", () => {
  it("turns the other look's close control red with white glyphs under the pointer", async () => {
    const { page, context } = await open({ platform: "Win32" });
    await page.waitForSelector(".morvex-caption");
    const look = (action) =>
      page.evaluate((a) => {
        const button = document.querySelector(`[data-action=${a}]`);
        return [
          getComputedStyle(button).backgroundColor,
          getComputedStyle(button, "::before").borderTopColor,
        ];
      }, action);
    await page.hover("[data-action=close]");
    assert.deepEqual(await look("close"), ["rgb(196, 43, 28)", "rgb(255, 255, 255)"]);
    await page.hover("[data-action=minimize]");
    assert.deepEqual(await look("minimize"), [
      "color(srgb 0.0901961 0.0941176 0.101961 / 0.1)",
      "rgb(23, 24, 26)",
    ]);
    await context.close();
  });

  it("fills the Mac circles and shows their glyphs only under the pointer", async () => {
    const { page, context } = await open({ platform: "MacIntel" });
    await page.waitForSelector(".morvex-caption");
    const look = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".morvex-caption-controls button")].map((b) => [
          getComputedStyle(b).backgroundColor,
          getComputedStyle(b, "::before").opacity,
        ]),
      );
    assert.deepEqual(await look(), [
      ["rgb(255, 95, 87)", "0"],
      ["rgb(254, 188, 46)", "0"],
      ["rgb(40, 200, 64)", "0"],
    ]);
    await page.hover("[data-action=minimize]");
    assert.deepEqual(await look(), [
      ["rgb(255, 95, 87)", "1"],
      ["rgb(254, 188, 46)", "1"],
      ["rgb(40, 200, 64)", "1"],
    ]);
    await context.close();
  });

  it("keeps every caption rule ahead of the page rules and under the caption classes", async () => {
    const { page, context } = await open();
    await page.waitForSelector(".morvex-caption");
    const selectors = await page.evaluate(() =>
      [...document.styleSheets[0].cssRules].map((rule) => rule.selectorText),
    );
    const firstPageRule = selectors.indexOf(":root");
    assert.ok(firstPageRule > 0);
    for (const selector of selectors.slice(0, firstPageRule)) {
      for (const part of selector.split(","))
        assert.match(part.trim(), /^\.morvex-caption/, selector);
    }
    for (const selector of selectors.slice(firstPageRule))
      assert.doesNotMatch(selector, /morvex-caption/);
    await context.close();
  });
});

describe("screenshots", () => {
  for (const scheme of ["light", "dark"]) {
    it(`records Ready, Installing, failed and Finished in the ${scheme} scheme`, async () => {
      const { page, context } = await open({ colorScheme: scheme, platform: "Win32" });
      const shoot = (state) =>
        page.screenshot({ path: join(screenshotDir, `${state}-${scheme}.png`) });
      await answerCatalog(page, {
        fabrication: 412_000_000,
        construction: 386_500_000,
        robotics: "Not found",
      });
      await tick(page, "Digital Fabrication");
      await tick(page, "Construction");
      await page.locator("footer button.primary").focus();
      await shoot("ready");

      await pressPrimary(page);
      await emitProgress(page, {
        division: "fabrication",
        phase: "downloading",
        received: 170_000_000,
        total: 412_000_000,
      });
      await expectView(page, {
        activity: { text: "Downloading Digital Fabrication", value: 170_000_000 },
      });
      await shoot("installing");

      await waitForOpenCalls(page, "install_package", 1);
      await settleInstall(page, "fabrication", { ok: null });
      await waitForOpenCalls(page, "install_package", 1);
      await settleInstall(page, "construction", {
        error: "This release changed. Refresh the package list before installing.",
      });
      await expectView(page, { notices: [{ role: "status" }, { role: "alert" }] });
      await shoot("failed");

      await pressPrimary(page);
      await waitForOpenCalls(page, "install_package", 1);
      await settleInstall(page, "construction", { ok: null });
      await expectView(page, { footer: { button: "Done" } });
      await shoot("finished");
      await context.close();
    });
  }
});
