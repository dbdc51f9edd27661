// Installed into the page before its scripts run (page.addInitScript), in place
// of the bridge the shell injects. Tests drive it through window.__fake:
// command calls stay pending until a test settles them, events are emitted on
// demand, and the window keeps a small maximized / full-screen state.
//
// `options`: { platform?: string, holdResizedSubscription?: boolean, refuseListen?: string }
function installFakeBridge(options) {
  const calls = [];
  const listeners = new Map();
  const resizedHandlers = new Set();
  const windowLog = [];
  const failures = {};
  let nextListenerId = 1;
  let releaseResizedSubscription = null;

  if (options.platform !== undefined) {
    Object.defineProperty(Navigator.prototype, "platform", { get: () => options.platform });
  }

  const state = { maximized: false, fullscreen: false, closed: false };

  function notifyResized() {
    // A real window reports its new size after the change, on a later turn.
    setTimeout(() => {
      for (const handler of resizedHandlers) handler({ width: 640, height: 610 });
    }, 0);
  }

  // Each window operation is logged, and fails with the value a test set for it.
  function operation(name, work) {
    return (...args) => {
      windowLog.push(args.length ? `${name}(${args.join(",")})` : name);
      if (Object.hasOwn(failures, name)) return Promise.reject(failures[name]);
      return Promise.resolve().then(() => work(...args));
    };
  }

  function subscribeResized(handler) {
    resizedHandlers.add(handler);
    const unsubscribe = () => {
      windowLog.push("unsubscribeResized");
      resizedHandlers.delete(handler);
    };
    if (!options.holdResizedSubscription) return Promise.resolve(unsubscribe);
    return new Promise((resolve) => {
      releaseResizedSubscription = () => resolve(unsubscribe);
    });
  }

  const bridgeWindow = Object.freeze({
    label: "main",
    close: operation("close", () => {
      state.closed = true;
    }),
    minimize: operation("minimize", () => undefined),
    toggleMaximize: operation("toggleMaximize", () => {
      state.maximized = !state.maximized;
      notifyResized();
    }),
    startDragging: operation("startDragging", () => undefined),
    setFullscreen: operation("setFullscreen", (on) => {
      state.fullscreen = on;
      notifyResized();
    }),
    isFullscreen: operation("isFullscreen", () => state.fullscreen),
    isMaximized: operation("isMaximized", () => state.maximized),
    onResized: (handler) => {
      windowLog.push("onResized");
      if (Object.hasOwn(failures, "onResized")) return Promise.reject(failures.onResized);
      return subscribeResized(handler);
    },
  });

  const bridge = Object.freeze({
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        calls.push({ command, args, resolve, reject, settled: false });
      });
    },
    listen(event, handler) {
      if (options.refuseListen !== undefined) return Promise.reject(options.refuseListen);
      const id = nextListenerId++;
      listeners.set(id, { event, handler });
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      listeners.delete(id);
      return Promise.resolve();
    },
    emit: () => Promise.resolve(),
    emit_to: () => Promise.resolve(),
    window: bridgeWindow,
  });
  Object.defineProperty(window, "__MORVEX__", { value: bridge });

  window.__fake = {
    state,
    windowLog,
    failures,
    /** Calls not yet settled, as plain data. */
    open(command) {
      return calls
        .filter((call) => !call.settled && (command === undefined || call.command === command))
        .map(({ command: name, args }) => ({ command: name, args }));
    },
    /** All calls ever made, as plain data. */
    history() {
      return calls.map(({ command, args }) => ({ command, args }));
    },
    /** Settles the oldest open call of `command` for `division`: { ok: value } or { error: value }. */
    settle(command, division, outcome) {
      const call = calls.find(
        (c) => !c.settled && c.command === command && c.args?.division === division,
      );
      if (!call) throw new Error(`no open ${command} call for ${division}`);
      call.settled = true;
      if (Object.hasOwn(outcome, "ok")) call.resolve(outcome.ok);
      else call.reject(outcome.error);
    },
    emit(event, payload) {
      for (const { event: name, handler } of listeners.values()) {
        if (name === event) handler({ event, payload });
      }
    },
    listenerCount(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
    /** Changes the window state the way a double press on the bar or a shortcut would. */
    externalToggleMaximize() {
      state.maximized = !state.maximized;
      notifyResized();
    },
    releaseResizedSubscription() {
      releaseResizedSubscription?.();
    },
    resizedHandlerCount() {
      return resizedHandlers.size;
    },
  };
}
