import { describe, expect, it } from "vitest";
import { PageController } from "../src/controller.ts";
import type { DivisionId, Native, NativeWindow, Package, Progress } from "../src/native.ts";
import { footer, rowView } from "../src/rules.ts";
import { divisions } from "../src/divisions.ts";
import { pending } from "../src/state.ts";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

function release(division: DivisionId, bytes: number, sha256 = `${division}-digest`): Package {
  return { division, target: "linux-x64", version: "1.0.0", bytes, sha256 };
}

/** A native side whose every call waits until the test settles it. */
function fakeNative() {
  const previews: { division: DivisionId; call: Deferred<Package> }[] = [];
  const installs: { division: DivisionId; sha256: string; call: Deferred<void> }[] = [];
  const subscription = deferred<() => void>();
  const progressHandlers: ((p: Progress) => void)[] = [];
  let unsubscribed = 0;
  let closes = 0;
  const native: Native = {
    previewPackage(division) {
      const call = deferred<Package>();
      previews.push({ division, call });
      return call.promise;
    },
    installPackage(division, sha256) {
      const call = deferred<void>();
      installs.push({ division, sha256, call });
      return call.promise;
    },
    onInstallProgress(handler) {
      progressHandlers.push(handler);
      return subscription.promise;
    },
    window: {
      close: () => {
        closes += 1;
        return Promise.reject(new Error("refused"));
      },
    } as unknown as NativeWindow,
  };
  return {
    native,
    previews,
    installs,
    subscription,
    progress: (p: Progress) => progressHandlers.forEach((handler) => handler(p)),
    unsubscribe: () => {
      unsubscribed += 1;
    },
    get unsubscribed() {
      return unsubscribed;
    },
    get closes() {
      return closes;
    },
    /** Settles the latest load: a number is a release of that size, a string a failure. */
    async answer(outcomes: Record<DivisionId, number | string | Package>) {
      for (const { division, call } of previews.slice(-3)) {
        const outcome = outcomes[division];
        if (typeof outcome === "string") call.reject(outcome);
        else call.resolve(typeof outcome === "number" ? release(division, outcome) : outcome);
      }
      await settled();
    },
  };
}

async function readyPage(outcomes: Record<DivisionId, number | string | Package>) {
  const fake = fakeNative();
  const page = new PageController(fake.native);
  page.start();
  await fake.answer(outcomes);
  return { fake, page };
}

const sizes = (page: PageController) => divisions.map((d) => rowView(page.state, d).sizeText);

describe("loading the catalog", () => {
  it("asks for the three divisions at once, in table order", () => {
    const fake = fakeNative();
    const page = new PageController(fake.native);
    page.start();
    expect(fake.previews.map((p) => p.division)).toEqual([
      "fabrication",
      "construction",
      "robotics",
    ]);
    expect(page.state.loading).toBe(true);
  });

  it("applies only the current load", async () => {
    const { fake, page } = await readyPage({ fabrication: 1, construction: 2, robotics: 3 });
    page.refresh();
    const first = fake.previews.slice(-3);
    page.refresh();
    expect(page.state.refreshCount).toBe(2);

    // The superseded load settles first: dropped, and still loading.
    first.forEach(({ division, call }) => call.resolve(release(division, 9_000_000)));
    await settled();
    expect(page.state.loading).toBe(true);
    expect(page.state.catalog.fabrication?.entry?.bytes).toBe(1);

    await fake.answer({ fabrication: 4_000_000, construction: "Not found", robotics: 6_000_000 });
    expect(page.state.loading).toBe(false);
    expect(sizes(page)).toEqual(["4.0 MB", "Unavailable", "6.0 MB"]);
    expect(page.state.catalog.construction).toEqual({ error: "Not found" });
  });

  it("keeps a record's Installed mark through a load that fails for it", async () => {
    const { fake, page } = await readyPage({ fabrication: 1, construction: 2, robotics: 3 });
    page.toggle("robotics", true);
    void page.installSelected();
    fake.installs[0]!.call.resolve();
    await settled();
    expect(page.state.finished).toBe(true);

    page.refresh();
    expect(page.state.catalog.robotics).toEqual({ entry: release("robotics", 3), installed: true });
    await fake.answer({ fabrication: 1, construction: 2, robotics: "Timed out" });
    expect(page.state.catalog.robotics).toEqual({ error: "Timed out", installed: true });
  });
});

describe("ticking", () => {
  it("ignores boxes that are disabled", async () => {
    const { fake, page } = await readyPage({
      fabrication: 1,
      construction: "Not found",
      robotics: 3,
    });
    page.toggle("construction", true);
    expect(page.state.selectedIds).toEqual([]);

    page.toggle("robotics", true);
    page.toggle("fabrication", true);
    expect(page.state.selectedIds).toEqual(["robotics", "fabrication"]);

    void page.installSelected();
    page.toggle("fabrication", false);
    expect(page.state.selectedIds).toEqual(["robotics", "fabrication"]);
    fake.installs[0]!.call.resolve();
    await settled();
    page.toggle("fabrication", false);
    expect(page.state.selectedIds).toEqual(["robotics", "fabrication"]);
  });
});

describe("installSelected", () => {
  it("installs in table order and stops at the first failure", async () => {
    const { fake, page } = await readyPage({
      fabrication: 1_000_000,
      construction: 2_000_000,
      robotics: 3_000_000,
    });
    page.toggle("robotics", true);
    page.toggle("construction", true);
    page.toggle("fabrication", true);
    const run = page.installSelected();

    expect(page.state.installingName).toBe("Digital Fabrication");
    expect(fake.installs.map((i) => [i.division, i.sha256])).toEqual([
      ["fabrication", "fabrication-digest"],
    ]);
    fake.progress({ division: "fabrication", phase: "installing", received: 1, total: 1 });
    expect(page.state.lastProgress?.phase).toBe("installing");
    fake.installs[0]!.call.resolve();
    await settled();

    expect(page.state.installingName).toBe("Construction");
    expect(page.state.lastProgress).toBeNull();
    expect(footer(page.state).text).toBe("5.0 MB download");
    fake.installs[1]!.call.reject(new Error("connection reset"));
    await run;

    expect(fake.installs).toHaveLength(2);
    expect(page.state).toMatchObject({
      installingName: "",
      installError: "Construction could not be installed. connection reset",
      finished: false,
    });
    expect(page.state.catalog.fabrication?.installed).toBe(true);
    expect(pending(page.state).map((d) => d.id)).toEqual(["construction", "robotics"]);

    const resumed = page.installSelected();
    expect(page.state.installError).toBe("");
    expect(fake.installs[2]?.division).toBe("construction");
    fake.installs[2]!.call.resolve();
    await settled();
    fake.installs[3]!.call.resolve();
    await resumed;
    expect(page.state).toMatchObject({ installingName: "", finished: true });
  });

  it("does nothing while loading, with nothing pending, or once finished", async () => {
    const { fake, page } = await readyPage({ fabrication: 1, construction: 2, robotics: 3 });
    await page.installSelected();
    expect(fake.installs).toHaveLength(0);

    page.toggle("fabrication", true);
    page.refresh();
    await page.installSelected();
    expect(fake.installs).toHaveLength(0);

    await fake.answer({ fabrication: 1, construction: 2, robotics: 3 });
    void page.installSelected();
    void page.installSelected();
    expect(fake.installs).toHaveLength(1);
  });

  it("leaves the page finished when the window refuses to close", async () => {
    const { fake, page } = await readyPage({ fabrication: 1, construction: 2, robotics: 3 });
    page.toggle("construction", true);
    void page.installSelected();
    fake.installs[0]!.call.resolve();
    await settled();
    page.done();
    await settled();
    expect(fake.closes).toBe(1);
    expect(page.state.finished).toBe(true);
  });
});

describe("the progress subscription", () => {
  it("is undone when it is made after tear-down, and late events are ignored", async () => {
    const fake = fakeNative();
    const page = new PageController(fake.native);
    const stop = page.start();
    stop();
    fake.subscription.resolve(fake.unsubscribe);
    await settled();
    expect(fake.unsubscribed).toBe(1);
    fake.progress({ division: "robotics", phase: "downloading", received: 1, total: 2 });
    expect(page.state.lastProgress).toBeNull();
  });

  it("is kept until tear-down", async () => {
    const fake = fakeNative();
    const page = new PageController(fake.native);
    const stop = page.start();
    fake.subscription.resolve(fake.unsubscribe);
    await settled();
    fake.progress({ division: "robotics", phase: "downloading", received: 1, total: 2 });
    expect(page.state.lastProgress).toEqual({
      division: "robotics",
      phase: "downloading",
      received: 1,
      total: 2,
    });
    expect(fake.unsubscribed).toBe(0);
    stop();
    expect(fake.unsubscribed).toBe(1);
  });
});
