import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { mountCaptionBar } from "./captionBar.ts";
import { PageController } from "./controller.ts";
import { divisions } from "./divisions.ts";
import type { Native } from "./native.ts";
import { activity, catalogNotice, footer, headline, rowView } from "./rules.ts";
import type { PageState } from "./state.ts";

const TITLE = "Morvex Installer";

export function App({ native }: { native: Native }) {
  const page = useMemo(() => new PageController(native), [native]);
  const [state, setState] = useState<PageState>(page.state);
  const header = useRef<HTMLElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const installing = state.installingName !== "";
  const wasInstalling = useRef(false);

  useEffect(() => {
    const stopListening = page.subscribe(setState);
    const removeCaptionBar = mountCaptionBar(header.current!, native.window, TITLE);
    const stopPage = page.start();
    return () => {
      stopPage();
      removeCaptionBar();
      stopListening();
    };
  }, [page, native]);

  // The primary button is disabled while an install runs, which drops the keyboard focus to the
  // document; when the install ends, hand it to the button again (Done, or Install to retry) so
  // that keyboard users need not start over from the top of the window. In the same frame as the
  // button is enabled, so nobody sees or presses a key on the page without the focus in between.
  useLayoutEffect(() => {
    const ended = wasInstalling.current && !installing;
    wasInstalling.current = installing;
    const focusLost = document.activeElement === null || document.activeElement === document.body;
    if (ended && focusLost && primary.current && !primary.current.disabled) primary.current.focus();
  }, [installing, state.finished]);

  const texts = headline(state);
  const notice = catalogNotice(state);
  const progress = activity(state);
  const foot = footer(state);

  return (
    <>
      {/* The caption bar owns this element's children; the view never renders into it. */}
      <header ref={header} />
      <main>
        <h1>{texts.title}</h1>
        <p class="intro">{texts.intro}</p>
        <div class="choices">
          {divisions.map((division) => {
            const row = rowView(state, division);
            return (
              <label key={division.id} class={row.className}>
                <img src={division.mark} width={44} height={44} alt="" />
                <span class="label">
                  <strong>{division.name}</strong>
                  <small>{division.detail}</small>
                </span>
                <span class="size">{row.sizeText}</span>
                {row.checkbox && (
                  <input
                    type="checkbox"
                    aria-label={division.name}
                    checked={row.checkbox.checked}
                    disabled={row.checkbox.disabled}
                    onChange={(event) => page.toggle(division.id, event.currentTarget.checked)}
                  />
                )}
              </label>
            );
          })}
        </div>
        {notice && (
          <div class="notice" role="status">
            <span>{notice}</span>
            <button type="button" onClick={() => page.refresh()}>
              Retry
            </button>
          </div>
        )}
        {state.installError && (
          <div class="notice" role="alert">
            {state.installError}{" "}
            <button type="button" onClick={() => page.refresh()}>
              Refresh packages
            </button>
          </div>
        )}
        {progress && (
          <div class="activity" role="status">
            <span id="activity-text">{progress.text}</span>
            {/* Separate keys: an element that once had a value cannot be made indeterminate again. */}
            {progress.value === null ? (
              <progress key="indeterminate" aria-labelledby="activity-text" max={progress.max} />
            ) : (
              <progress
                key="determinate"
                aria-labelledby="activity-text"
                max={progress.max}
                value={progress.value}
              />
            )}
          </div>
        )}
        <footer>
          <span aria-live="polite">{foot.text}</span>
          <button
            ref={primary}
            type="button"
            class="primary"
            disabled={foot.disabled}
            onClick={() => (state.finished ? page.done() : void page.installSelected())}
          >
            {foot.button}
          </button>
        </footer>
      </main>
    </>
  );
}
