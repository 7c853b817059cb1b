/** HTTP routes for the user API. */
import { Router } from "express";
import { requireAuth } from "./middleware";

export const router = Router();

export function listUsers(req: Request): string[] {
  return [];
}

router.get("/users/:userId", requireAuth);
