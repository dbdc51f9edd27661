import type { DivisionId } from "./native.ts";
import { constructionMark, fabricationMark, roboticsMark } from "./marks.ts";

export interface Division {
  id: DivisionId;
  name: string;
  detail: string;
  mark: string;
}

/** The rows in the order they are shown, previewed and installed. */
export const divisions = [
  {
    id: "fabrication",
    name: "Digital Fabrication",
    detail: "Part design and CAD projects",
    mark: fabricationMark,
  },
  {
    id: "construction",
    name: "Construction",
    detail: "Building design and shared BIM projects",
    mark: constructionMark,
  },
  {
    id: "robotics",
    name: "Robotics",
    detail: "Project notes and the Robotics workspace",
    mark: roboticsMark,
  },
] as const satisfies readonly Division[];

// Does not compile while a division of the contract has no row.
type Expect<T extends true> = T;
export type EveryDivisionHasARow = Expect<
  [Exclude<DivisionId, (typeof divisions)[number]["id"]>] extends [never] ? true : false
>;
