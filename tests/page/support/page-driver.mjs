// Reading the installer page's view and driving its fake native side from tests.
import assert from "node:assert/strict";

/** A release entry as the native side answers preview_package. */
export function release(division, bytes, sha256 = `${division.slice(0, 4)}`.padEnd(64, "0")) {
  return { division, target: "linux-x64", version: "1.0.0", bytes, sha256 };
}

/** The visible view, as plain data. */
export function snapshot(page) {
  return page.evaluate(() => {
    const text = (element) => (element ? element.textContent : null);
    const main = document.querySelector("main");
    if (!main) return null;
    const progress = document.querySelector(".activity progress");
    const button = document.querySelector("footer button.primary");
    return {
      title: text(main.querySelector("h1")),
      intro: text(main.querySelector("p.intro")),
      rows: [...main.querySelectorAll(".choices > label")].map((row) => {
        const box = row.querySelector("input[type=checkbox]");
        return {
          name: text(row.querySelector(".label strong")),
          size: text(row.querySelector(".size")),
          className: row.className,
          box: box
            ? {
                checked: box.checked,
                disabled: box.disabled,
                label: box.getAttribute("aria-label"),
              }
            : null,
        };
      }),
      notices: [...main.querySelectorAll(".notice")].map((notice) => ({
        role: notice.getAttribute("role"),
        text: notice.textContent,
      })),
      activity: document.querySelector(".activity")
        ? {
            text: text(document.querySelector(".activity > span")),
            max: progress.max,
            value: progress.hasAttribute("value") ? progress.value : null,
            indeterminate: progress.matches(":indeterminate"),
          }
        : null,
      footer: {
        text: text(document.querySelector("footer > span[aria-live=polite]")),
        button: text(button),
        disabled: button?.disabled ?? null,
      },
    };
  });
}

function matches(actual, expected) {
  if (expected === null || typeof expected !== "object") return Object.is(actual, expected);
  if (actual === null || typeof actual !== "object") return false;
  if (Array.isArray(expected)) {
    return (
      Array.isArray(actual) &&
      actual.length === expected.length &&
      expected.every((e, i) => matches(actual[i], e))
    );
  }
  return Object.entries(expected).every(([key, value]) => matches(actual[key], value));
}

// The parts of `actual` that `expected` speaks about, for a readable failure.
function pick(actual, expected) {
  if (
    expected === null ||
    typeof expected !== "object" ||
    actual === null ||
    typeof actual !== "object"
  )
    return actual;
  if (Array.isArray(expected)) {
    return Array.isArray(actual)
      ? actual.map((item, i) => (i < expected.length ? pick(item, expected[i]) : item))
      : actual;
  }
  return Object.fromEntries(
    Object.keys(expected).map((key) => [key, pick(actual[key], expected[key])]),
  );
}

/** Waits until the view matches `expected` (a partial snapshot); fails with the last view. */
export async function expectView(page, expected, timeout = 5000) {
  const deadline = Date.now() + timeout;
  let view;
  for (;;) {
    view = await snapshot(page);
    if (matches(view, expected)) return view;
    if (Date.now() > deadline) break;
    await page.waitForTimeout(20);
  }
  assert.deepEqual(pick(view, expected), expected, "the page did not reach the expected view");
}

/** Waits until `count` calls of `command` are open. */
export async function waitForOpenCalls(page, command, count) {
  await page.waitForFunction(
    ([name, wanted]) => window.__fake.open(name).length === wanted,
    [command, count],
    { timeout: 5000 },
  );
}

/**
 * Answers the three preview_package calls of a load. Each outcome is a byte
 * count (a release of that size), a release object, or a string (a failure).
 */
export async function answerCatalog(page, outcomes) {
  await waitForOpenCalls(page, "preview_package", 3);
  for (const [division, outcome] of Object.entries(outcomes)) {
    const settled =
      typeof outcome === "string"
        ? { error: outcome }
        : { ok: typeof outcome === "number" ? release(division, outcome) : outcome };
    await page.evaluate(
      ([d, o]) => window.__fake.settle("preview_package", d, o),
      [division, settled],
    );
  }
}

export function settleInstall(page, division, outcome) {
  return page.evaluate(
    ([d, o]) => window.__fake.settle("install_package", d, o),
    [division, outcome],
  );
}

export function emitProgress(page, payload) {
  return page.evaluate((p) => window.__fake.emit("install-progress", p), payload);
}

export function tick(page, name) {
  return page.getByRole("checkbox", { name, exact: true }).click();
}

export function pressPrimary(page) {
  return page.locator("footer button.primary").click();
}
