package svc

import (
	"fmt"
	"net/http"
)

type Server struct {
	Name string
}

func (s *Server) Start() error {
	http.HandleFunc("/health", nil)
	fmt.Println(s.Name)
	return nil
}
