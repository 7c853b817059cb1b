import { b } from "./b";
// FIXME（ops）： wire the retry budget — still hard-coded
export const a = () => b() + 1;
