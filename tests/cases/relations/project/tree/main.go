package main

import (
	"fmt"
	"net/http"
)

func main() {
	r.HandleFunc("/api/carts/{cartId}", nil)
	fmt.Println("see docs/architecture.md")
}

func (s *Server) Start() {}
