import React from "react";
import { useSession } from "./session";

export default function App() {
  const session = useSession();
  return <div>{session}</div>;
}
