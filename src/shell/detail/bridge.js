// The page's bridge to the native side, injected before the page's own scripts. The shell
// evaluates this function expression with the label of the page's window.
//
// window.__MORVEX__ (frozen):
//   invoke(command, args?)          -> Promise: the command's JSON result; rejects with its JSON
//                                      failure value (a string for the program's commands and
//                                      for the shell's refusals)
//   listen(event, handler)          -> Promise<number>, the listener id; handler({event, payload})
//   unlisten(event, id)             -> Promise<void>
//   emit(event, payload?)           -> Promise<void>: to every page and native listener
//   emit_to(target, event, payload?) -> Promise<void>: to the page of the window labelled target
//   window: { label, close(), minimize(), toggleMaximize(), startDragging(),
//             setFullscreen(on), isFullscreen(), isMaximized(),
//             onResized(handler({width, height})) -> Promise<unsubscribe function> }
//
// Shell operations travel like commands, as "shell|<operation>", and the shell checks each against
// the window's permissions. window.close() is a close request: the program may refuse it.
//
// The channel: WebKitGTK's message handler answers each message itself. WebView2's web messages
// carry no answer, so there a message is "<call> <message>" and the native side posts back
// {reply: <call>, answer} for it, and {event, payload} for each event the page listens to.
//
// The bridge exists in the top-level document only; frames inside the page get none.
//
// Drag region: an element with the attribute data-morvex-drag-region="" moves the window when a
// primary-button press on the element itself (not on a child) is followed by a move of a few
// pixels; a double press there toggles maximize.
(function (windowLabel) {
  "use strict";

  // The top-level document only. WebView2 runs the shell's document script in every frame, and
  // a frame inside the page is no part of the app.
  if (window.top !== window) return;

  const SHELL = "shell|";
  const RESIZED_EVENT = "shell:resized";
  const DRAG_ATTRIBUTE = "data-morvex-drag-region";
  const DRAG_THRESHOLD_PX = 4;

  // id -> { event, handler }
  const handlers = new Map();

  // post(message) -> Promise of the native side's answer {ok, value} or {ok, error}.
  const post = (() => {
    const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.morvex;
    if (webkit) return (message) => webkit.postMessage(message).then((reply) => JSON.parse(reply));

    const webview = window.chrome.webview;
    // call number -> resolve
    const pending = new Map();
    let nextCall = 1;
    webview.addEventListener("message", (e) => {
      const data = e.data;
      if (data === null || typeof data !== "object") return;
      if (typeof data.reply === "number") {
        const resolve = pending.get(data.reply);
        if (resolve === undefined) return;
        pending.delete(data.reply);
        resolve(data.answer);
      } else if (typeof data.event === "string") {
        dispatch(data.event, data.payload);
      }
    });
    return (message) =>
      new Promise((resolve) => {
        const call = nextCall++;
        pending.set(call, resolve);
        try {
          webview.postMessage(call + " " + message);
        } catch (error) {
          pending.delete(call);
          throw error;
        }
      });
  })();

  function invoke(command, args) {
    const message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    return post(message).then((answer) => {
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function shell(operation, args) {
    return invoke(SHELL + operation, args);
  }

  function listen(event, handler) {
    if (typeof handler !== "function") {
      return Promise.reject("listen needs a handler function");
    }
    return shell("event.listen", { event }).then((id) => {
      handlers.set(id, { event, handler });
      return id;
    });
  }

  function unlisten(event, id) {
    handlers.delete(id);
    return shell("event.unlisten", { event, id }).then(() => undefined);
  }

  // Called by the native side with each event this page listens to.
  function dispatch(event, payload) {
    for (const entry of [...handlers.values()]) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const windowApi = Object.freeze({
    label: windowLabel,
    close: () => shell("window.close").then(() => undefined),
    minimize: () => shell("window.minimize").then(() => undefined),
    toggleMaximize: () => shell("window.toggle_maximize").then(() => undefined),
    startDragging: () => shell("window.start_dragging").then(() => undefined),
    setFullscreen: (on) => shell("window.set_fullscreen", { fullscreen: Boolean(on) }).then(() => undefined),
    isFullscreen: () => shell("window.is_fullscreen"),
    isMaximized: () => shell("window.is_maximized"),
    onResized: (handler) =>
      listen(RESIZED_EVENT, (e) => handler(e.payload)).then((id) => () => unlisten(RESIZED_EVENT, id)),
  });

  Object.defineProperty(window, "__MORVEX__", {
    value: Object.freeze({
      invoke,
      listen,
      unlisten,
      emit: (event, payload) =>
        shell("event.emit", { event, payload: payload === undefined ? null : payload }).then(() => undefined),
      emit_to: (target, event, payload) =>
        shell("event.emit_to", { target, event, payload: payload === undefined ? null : payload }).then(
          () => undefined,
        ),
      window: windowApi,
    }),
  });
  Object.defineProperty(window, "__MORVEX_DISPATCH__", { value: dispatch });

  // The drag region. The move is asked for only once the pointer has moved, so that a double
  // press still arrives as one.
  let pressed = null;

  function isDragRegion(target) {
    return target instanceof Element && target.getAttribute(DRAG_ATTRIBUTE) === "";
  }

  function report(error) {
    console.error("Window drag failed", error);
  }

  document.addEventListener(
    "mousedown",
    (e) => {
      pressed = null;
      if (e.button !== 0 || !isDragRegion(e.target)) return;
      if (e.detail === 2) {
        e.preventDefault();
        shell("window.internal_toggle_maximize").catch(report);
        return;
      }
      pressed = { x: e.screenX, y: e.screenY };
    },
    true,
  );

  document.addEventListener(
    "mousemove",
    (e) => {
      if (pressed === null) return;
      if ((e.buttons & 1) === 0) {
        pressed = null;
        return;
      }
      if (Math.hypot(e.screenX - pressed.x, e.screenY - pressed.y) < DRAG_THRESHOLD_PX) return;
      pressed = null;
      shell("window.start_dragging").catch(report);
    },
    true,
  );

  document.addEventListener(
    "mouseup",
    () => {
      pressed = null;
    },
    true,
  );
})
