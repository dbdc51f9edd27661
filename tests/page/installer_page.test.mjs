// The installer page, built as shipped, against a scripted fake native side.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage } from "./support/browser.mjs";
import { harnessDist, pageDist } from "./support/environment.mjs";
import {
  answerCatalog,
  emitProgress,
  expectView,
  pressPrimary,
  release,
  settleInstall,
  tick,
  waitForOpenCalls,
} from "./support/page-driver.mjs";
import { serve } from "./support/server.mjs";

const CHECKING = "Checking…";
const CHANGED = "This release changed. Refresh the package list before installing.";
const ALL_FAILED = "The package catalog is unavailable. Check your connection and try again.";
const SOME_FAILED = "Some packages are currently unavailable.";
const names = {
  fabrication: "Digital Fabrication",
  construction: "Construction",
  robotics: "Robotics",
};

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

async function open(options) {
  return openPage(chromium.browser, `${server.url}/index.html`, options);
}

const rowsOf = (sizes, extra = {}) => sizes.map((size) => ({ size, ...extra }));

describe("loading the catalog", () => {
  it("shows the Loading view until all three previews have settled", async () => {
    const { page, context, errors } = await open();
    await expectView(page, {
      title: "Choose your apps",
      intro:
        "Morvex downloads the apps you select. You can run this installer again to add another workspace.",
      rows: [
        {
          name: "Digital Fabrication",
          size: CHECKING,
          className: "choice",
          box: { checked: false, disabled: true, label: "Digital Fabrication" },
        },
        {
          name: "Construction",
          size: CHECKING,
          className: "choice",
          box: { checked: false, disabled: true, label: "Construction" },
        },
        {
          name: "Robotics",
          size: CHECKING,
          className: "choice",
          box: { checked: false, disabled: true, label: "Robotics" },
        },
      ],
      notices: [],
      activity: null,
      footer: { text: "Select at least one app", button: "Install selected apps", disabled: true },
    });
    await waitForOpenCalls(page, "preview_package", 3);
    const calls = await page.evaluate(() => window.__fake.history());
    assert.deepEqual(calls, [
      { command: "preview_package", args: { division: "fabrication" } },
      { command: "preview_package", args: { division: "construction" } },
      { command: "preview_package", args: { division: "robotics" } },
    ]);
    assert.equal(await page.evaluate(() => window.__fake.listenerCount("install-progress")), 1);
    assert.equal(
      await page.locator("header > .morvex-caption .morvex-caption-title").textContent(),
      "Morvex Installer",
    );

    // Rows leave "Checking…" together, when the last preview settles.
    await page.evaluate(
      (r) => window.__fake.settle("preview_package", "robotics", { ok: r }),
      release("robotics", 123_456_789),
    );
    await page.evaluate(
      (r) => window.__fake.settle("preview_package", "fabrication", { ok: r }),
      release("fabrication", 1_250_000),
    );
    await page.waitForTimeout(100);
    await expectView(page, { rows: rowsOf([CHECKING, CHECKING, CHECKING]) });
    await page.evaluate(
      (r) => window.__fake.settle("preview_package", "construction", { ok: r }),
      release("construction", 512),
    );
    await expectView(page, {
      rows: rowsOf(["1.3 MB", "0.0 MB", "123.5 MB"], { box: { checked: false, disabled: false } }),
      notices: [],
    });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("marks every division unavailable when all previews fail, and Retry loads again", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: "Release server unreachable",
      construction: "Not found",
      robotics: "Timeout",
    });
    await expectView(page, {
      rows: rowsOf(["Unavailable", "Unavailable", "Unavailable"], {
        box: { checked: false, disabled: true },
      }),
      notices: [{ role: "status", text: `${ALL_FAILED}Retry` }],
      footer: { text: "Select at least one app", disabled: true },
    });
    await page.getByRole("button", { name: "Retry" }).click();
    await expectView(page, { rows: rowsOf([CHECKING, CHECKING, CHECKING]), notices: [] });
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: 3_000_000,
    });
    await expectView(page, { rows: rowsOf(["1.0 MB", "2.0 MB", "3.0 MB"]), notices: [] });
    await context.close();
  });

  it("marks only the failed division when one preview fails", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: 1_040_000,
      construction: "Unknown application",
      robotics: 1_040_000,
    });
    await expectView(page, {
      rows: [
        { size: "1.0 MB", box: { disabled: false } },
        { size: "Unavailable", box: { disabled: true } },
        { size: "1.0 MB", box: { disabled: false } },
      ],
      notices: [{ role: "status", text: `${SOME_FAILED}Retry` }],
    });
    await tick(page, "Robotics");
    await expectView(page, { footer: { text: "1.0 MB download", disabled: false } });
    await context.close();
  });
});

describe("choosing apps", () => {
  it("sums the exact sizes of the ticked rows and keeps the focus on the box", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: 1_040_000,
      construction: 1_040_000,
      robotics: 7_000_000,
    });
    await tick(page, "Digital Fabrication");
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
      "Digital Fabrication",
    );
    // A click anywhere on the row toggles its box.
    await page.locator(".choice", { hasText: "Construction" }).locator(".label small").click();
    await expectView(page, {
      rows: [
        { size: "1.0 MB", className: "choice selected", box: { checked: true } },
        { size: "1.0 MB", className: "choice selected", box: { checked: true } },
        { size: "7.0 MB", className: "choice", box: { checked: false } },
      ],
      footer: { text: "2.1 MB download", button: "Install selected apps", disabled: false },
    });
    await tick(page, "Digital Fabrication");
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
      "Digital Fabrication",
    );
    await expectView(page, {
      rows: [{ className: "choice" }, { className: "choice selected" }, { className: "choice" }],
      footer: { text: "1.0 MB download" },
    });
    await tick(page, "Construction");
    await expectView(page, { footer: { text: "Select at least one app", disabled: true } });
    await context.close();
  });
});

describe("installing", () => {
  it("stops at the first failure and resumes at the failed division", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: 3_000_000,
    });
    for (const name of Object.values(names)) await tick(page, name);
    await pressPrimary(page);

    await expectView(page, {
      rows: rowsOf(["1.0 MB", "2.0 MB", "3.0 MB"], {
        className: "choice selected",
        box: { checked: true, disabled: true },
      }),
      activity: { text: "Downloading Digital Fabrication" },
      footer: { text: "6.0 MB download", button: "Installing…", disabled: true },
    });
    await waitForOpenCalls(page, "install_package", 1);
    assert.deepEqual(await page.evaluate(() => window.__fake.open("install_package")), [
      {
        command: "install_package",
        args: { division: "fabrication", sha256: release("fabrication", 0).sha256 },
      },
    ]);
    await settleInstall(page, "fabrication", { ok: null });
    await expectView(page, {
      rows: [{ size: "Installed" }, { size: "2.0 MB" }, { size: "3.0 MB" }],
      activity: { text: "Downloading Construction" },
      footer: { text: "5.0 MB download" },
    });
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "construction", { error: CHANGED });

    await expectView(page, {
      rows: [
        { size: "Installed", className: "choice selected", box: { checked: true, disabled: true } },
        { size: "2.0 MB", className: "choice selected", box: { checked: true, disabled: false } },
        { size: "3.0 MB", className: "choice selected", box: { checked: true, disabled: false } },
      ],
      notices: [
        { role: "alert", text: `Construction could not be installed. ${CHANGED} Refresh packages` },
      ],
      activity: null,
      footer: { text: "5.0 MB download", button: "Install selected apps", disabled: false },
    });
    const tried = await page.evaluate(() =>
      window.__fake.history().filter((c) => c.command === "install_package"),
    );
    assert.deepEqual(
      tried.map((c) => c.args.division),
      ["fabrication", "construction"],
    );

    await pressPrimary(page);
    await expectView(page, { notices: [], activity: { text: "Downloading Construction" } });
    await waitForOpenCalls(page, "install_package", 1);
    assert.deepEqual(await page.evaluate(() => window.__fake.open("install_package")), [
      {
        command: "install_package",
        args: { division: "construction", sha256: release("construction", 0).sha256 },
      },
    ]);
    await context.close();
  });

  it("still installs when the progress subscription cannot be made", async () => {
    const { page, context, errors } = await open({ refuseListen: "event.listen not permitted" });
    await answerCatalog(page, { fabrication: 1_000, construction: 2_000, robotics: 3_000 });
    await tick(page, "Robotics");
    await pressPrimary(page);
    await expectView(page, {
      activity: { text: "Downloading Robotics", max: 1, value: null, indeterminate: true },
    });
    // The caption bar's close control works in every state; the native side decides.
    await page.getByRole("button", { name: "Close" }).click();
    await page.waitForFunction(() => window.__fake.state.closed);
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "robotics", { ok: null });
    await expectView(page, { footer: { text: "Installation complete", button: "Done" } });
    assert.deepEqual(errors, ["Progress subscription failed event.listen not permitted"]);
    await context.close();
  });

  it("shows a failure of the first division with nothing marked installed", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: 3_000_000,
    });
    await tick(page, "Robotics");
    await tick(page, "Construction");
    await pressPrimary(page);
    await waitForOpenCalls(page, "install_package", 1);
    // Table order, whatever the order of ticking.
    await settleInstall(page, "construction", { error: "An installation is already running." });
    await expectView(page, {
      rows: [{ size: "1.0 MB" }, { size: "2.0 MB" }, { size: "3.0 MB" }],
      notices: [
        {
          role: "alert",
          text: "Construction could not be installed. An installation is already running. Refresh packages",
        },
      ],
      footer: { text: "5.0 MB download", button: "Install selected apps", disabled: false },
    });
    await context.close();
  });

  it("shows download and install progress on the activity line", async () => {
    const { page, context } = await open();
    await answerCatalog(page, { fabrication: 1_000, construction: "Not found", robotics: 2_000 });
    await tick(page, "Digital Fabrication");
    await tick(page, "Robotics");
    await pressPrimary(page);
    const bar = (text, max, value) => ({
      activity: { text, max, value, indeterminate: value === null },
    });

    await expectView(page, bar("Downloading Digital Fabrication", 1, null));
    await emitProgress(page, {
      division: "fabrication",
      phase: "downloading",
      received: 0,
      total: 0,
    });
    await expectView(page, bar("Downloading Digital Fabrication", 1, 0));
    await emitProgress(page, {
      division: "fabrication",
      phase: "downloading",
      received: 400,
      total: 1_000,
    });
    await expectView(page, bar("Downloading Digital Fabrication", 1_000, 400));
    await emitProgress(page, {
      division: "fabrication",
      phase: "installing",
      received: 1_000,
      total: 1_000,
    });
    await expectView(page, bar("Installing Digital Fabrication", 1_000, null));

    // The next division starts without the previous division's progress.
    await settleInstall(page, "fabrication", { ok: null });
    await expectView(page, bar("Downloading Robotics", 1, null));
    await emitProgress(page, {
      division: "robotics",
      phase: "downloading",
      received: 1_500,
      total: 2_000,
    });
    await expectView(page, bar("Downloading Robotics", 2_000, 1_500));
    await context.close();
  });

  it("finishes with every division installed and Done closes the window", async () => {
    const { page, context, errors } = await open();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: "Not found",
      robotics: 3_000_000,
    });
    await tick(page, "Digital Fabrication");
    await tick(page, "Robotics");
    await pressPrimary(page);
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "fabrication", { ok: null });
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "robotics", { ok: null });
    await expectView(page, {
      title: "Your apps are ready",
      intro: "Open a workspace from your applications and sign in with your Morvex account.",
      rows: [
        { size: "Installed", className: "choice", box: null },
        { size: "Unavailable", className: "choice", box: null },
        { size: "Installed", className: "choice", box: null },
      ],
      notices: [],
      activity: null,
      footer: { text: "Installation complete", button: "Done", disabled: false },
    });
    await pressPrimary(page);
    await page.waitForFunction(() => window.__fake.state.closed);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("stays finished when the window refuses to close", async () => {
    const { page, context, errors } = await open();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: 3_000_000,
    });
    await tick(page, "Construction");
    await pressPrimary(page);
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "construction", { ok: null });
    await expectView(page, { footer: { button: "Done" } });
    await page.evaluate(() => {
      window.__fake.failures.close = "An installation is running";
    });
    await pressPrimary(page);
    await page.waitForTimeout(100);
    await expectView(page, {
      title: "Your apps are ready",
      footer: { text: "Installation complete", button: "Done" },
    });
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("refreshing", () => {
  it("keeps ticks and Installed marks across refreshes that lose and regain entries", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: 3_000_000,
    });
    for (const name of Object.values(names)) await tick(page, name);
    await pressPrimary(page);
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "fabrication", { ok: null });
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "construction", { error: CHANGED });
    await expectView(page, { footer: { text: "5.0 MB download" } });

    // During the reload the rows read "Checking…" (the Installed mark stays) and the
    // footer still sums the previous records.
    await page.getByRole("button", { name: "Refresh packages" }).click();
    await expectView(page, {
      rows: [{ size: "Installed" }, { size: CHECKING }, { size: CHECKING }],
      notices: [],
      footer: { text: "5.0 MB download", button: "Install selected apps", disabled: true },
    });
    // The installed division's preview fails now, and so does a ticked one's.
    await answerCatalog(page, {
      fabrication: "Not found",
      construction: "Not found",
      robotics: 3_000_000,
    });
    await expectView(page, {
      rows: [
        { size: "Installed", className: "choice selected", box: { checked: true, disabled: true } },
        {
          size: "Unavailable",
          className: "choice selected",
          box: { checked: true, disabled: true },
        },
        { size: "3.0 MB", className: "choice selected", box: { checked: true, disabled: false } },
      ],
      notices: [{ role: "status", text: `${SOME_FAILED}Retry` }],
      footer: { text: "3.0 MB download", disabled: false },
    });

    await page.getByRole("button", { name: "Retry" }).click();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: release("construction", 2_500_000, "c".repeat(64)),
      robotics: 3_000_000,
    });
    await expectView(page, {
      rows: [
        { size: "Installed" },
        { size: "2.5 MB", box: { checked: true, disabled: false } },
        { size: "3.0 MB" },
      ],
      notices: [],
      footer: { text: "5.5 MB download" },
    });
    // The next run uses the new digest.
    await pressPrimary(page);
    await waitForOpenCalls(page, "install_package", 1);
    assert.deepEqual(await page.evaluate(() => window.__fake.open("install_package")), [
      { command: "install_package", args: { division: "construction", sha256: "c".repeat(64) } },
    ]);
    await context.close();
  });

  it("shows the catalog notice and the install error together, the catalog notice first", async () => {
    const { page, context } = await open();
    await answerCatalog(page, {
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: "Not found",
    });
    await tick(page, "Digital Fabrication");
    await pressPrimary(page);
    await expectView(page, { notices: [] });
    await waitForOpenCalls(page, "install_package", 1);
    await settleInstall(page, "fabrication", {
      error: "Windows Setup exited with exit code: 2. Close the app and retry.",
    });
    await expectView(page, {
      notices: [
        { role: "status", text: `${SOME_FAILED}Retry` },
        {
          role: "alert",
          text: "Digital Fabrication could not be installed. Windows Setup exited with exit code: 2. Close the app and retry. Refresh packages",
        },
      ],
    });
    await context.close();
  });
});
