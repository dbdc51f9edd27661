import { render } from "preact";
import { App } from "./App.tsx";
import { host } from "./host.ts";
import "./style.css";

render(<App host={host} />, document.getElementById("root")!);
