export function requireAuth(req: unknown, next: () => void) {
  next();
}

export interface AuthContext {
  user: string;
}
